// What a user types is checked where it is typed, in the sheet as the
// program shows it: a port outside 1-65535 (which a socket would cut to
// some other port) and an empty text that a record is useless without (a
// condition that holds for every mail, a redirect to nobody, a domain or a
// mailbox without a name) are refused with the dialog's usual message, the
// dialog staying open until the value is right.
#include "configui/dialogs/Dia_POP3SettingIds.h"
#include "configui/dialogs/Dia_RuleIFIds.h"
#include "configui/dialogs/Dia_RuleIds.h"
#include "configui/dialogs/OneTextDialogsIds.h"
#include "configui/logic/SheetTransfer.h"
#include "configui/pages/Prop_ConnectionIds.h"
#include "configui/pages/Prop_POP3Ids.h"
#include "configui/pages/Prop_RulesIds.h"
#include "configui/pages/Prop_SMTPIds.h"
#include "configui/pages/Prop_Send.h"
#include "configui/pages/Prop_SendIds.h"
#include "configui/pages/Prop_SpamIds.h"
#include "configui/sheet/ConfigSheet.h"
#include "tests/configui/SheetTestSupport.h"
#include "tests/configui/UiTestSupport.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <gtest/gtest.h>

namespace kavrin::configui {
namespace {

using test::Control;
using test::RecordingSeams;
using test::SheetOf;
using namespace test::sheetpage;

// The values just outside the range at both ends, one far above it and a negative one. Cut to 16
// bits, 65536 would become 0, 99999 would become 34463 and -1 would become 65535.
const char* const kBadPorts[] = {"0", "65536", "99999", "-1"};
// One text for all bad ports: the message names the range, whatever was typed.
const std::string kPortRange = "Bitte geben Sie eine ganze Zahl zwischen 1 und 65535 ein.";

// Types each bad port into the field and presses OK: refused, with the
// range and the dialog still open; then `good` is typed.
void ExpectPortRefused(RecordingSeams& seams, QDialog& dialog, QLineEdit* field, const char* good)
{
    for (const char* bad : kBadPorts) {
        SCOPED_TRACE(bad);
        // Cleared for each value, so that the comparison below sees the box of this press alone
        // and would notice a second one.
        seams.messages.clear();
        test::TypeInto(field, QString::fromLatin1(bad));
        test::PressOk(dialog);
        EXPECT_TRUE(dialog.isVisible()) << "OK was taken";
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        // On failure this returns from the helper only; the caller goes on, and `good` has not
        // been typed.
        ASSERT_EQ(seams.Texts(), std::vector<std::string>{kPortRange});
        EXPECT_EQ(seams.messages[0].icon, MessageIcon::Warning);
    }
    // Leaves the dialog open with a valid port and no old messages. Pressing OK is up to the
    // caller, who may have more to check first.
    seams.messages.clear();
    test::TypeInto(field, QString::fromLatin1(good));
}

TEST(TypedValues, EveryPortFieldOfTheSheetTakesOnly1To65535)
{
    // The pointer to member lets one loop read back whichever setting belongs to the field, as
    // config.*f.member.
    struct Field {
        int page;
        int control;
        int Kavrin_Configuration::*member;
    };
    const Field fields[] = {
        {kExchange, SmtpId::Port, &Kavrin_Configuration::Port},
        {kConnection, ConnectionId::HttpPort, &Kavrin_Configuration::HTTPProxyPort},
        {kConnection, ConnectionId::FtpPort, &Kavrin_Configuration::FTPProxyPort},
    };
    for (const Field& f : fields) {
        SCOPED_TRACE(f.control);
        // A fresh configuration for each field, so that a port stored in one round cannot make the
        // next one pass.
        Kavrin_Configuration config = test::SheetSampleConfiguration();
        RecordingSeams seams;
        // Queued before RunConfigSheet, which runs the sheet and returns only when it is closed.
        // The action does the user's part in between.
        seams.dialogActions.push_back([&](QDialog& dialog) {
            ConfigSheet& sheet = SheetOf(dialog);
            sheet.Tabs()->setCurrentIndex(f.page);
            // Makes sure the sheet has really changed to the page before its controls are used.
            ASSERT_EQ(sheet.ActiveIndex(), f.page);
            auto* field = Control<QLineEdit>(sheet.Page(f.page), f.control);
            // A disabled field takes no typing, so the sample configuration has to have the
            // setting behind each port switched on.
            ASSERT_TRUE(field->isEnabled());
            ExpectPortRefused(seams, dialog, field, "65535");
            // 65535 is the upper end of the range and must be taken; the relay page's test below
            // covers the lower end with 1.
            test::PressOk(dialog);
        });
        ASSERT_TRUE(RunConfigSheet(config, SheetOptions{}, seams));
        EXPECT_EQ(config.*f.member, 65535);
        EXPECT_TRUE(seams.messages.empty());
    }
}

// The relay page is not part of the sheet; its two ports follow the same rule.
TEST(TypedValues, TheRelayPagesPortsTakeOnly1To65535)
{
    for (const int control : {SendId::Port, SendId::OwnPort}) {
        SCOPED_TRACE(control);
        // The page is handed values.send, so the values are declared before the page and outlive
        // it.
        SheetValues values = CopyIn(test::SheetSampleConfiguration(), {});
        RecordingSeams seams;
        Prop_Send page(values.send, seams);
        // Comes before Control, which needs the fields to exist.
        page.EnsureBuilt();
        page.show();
        auto* field = Control<QLineEdit>(&page, control);
        for (const char* bad : kBadPorts) {
            seams.messages.clear();
            test::TypeInto(field, QString::fromLatin1(bad));
            // There is no sheet and no OK button here, so the test makes the call that takes the
            // fields into the values. False means that the page refused them.
            EXPECT_FALSE(page.UpdateData(true)) << bad;
            EXPECT_EQ(seams.Texts(), std::vector<std::string>{kPortRange}) << bad;
        }
        test::TypeInto(field, "1");
        EXPECT_TRUE(page.UpdateData(true));
    }
}

// Fills the account dialog with a usable account.
void FillAccount(QDialog& dialog)
{
    // Fills the fields without pressing OK, so a test can spoil one of them and know that a
    // refusal comes from that field. The port 110 is replaced in the test below.
    test::TypeInto(Control<QLineEdit>(&dialog, Pop3SettingId::Server), "pop.example.test");
    test::TypeInto(Control<QLineEdit>(&dialog, Pop3SettingId::Port), "110");
    test::TypeInto(Control<QLineEdit>(&dialog, Pop3SettingId::User), "anna");
    test::TypeInto(Control<QLineEdit>(&dialog, Pop3SettingId::Password), "secret");
}

TEST(TypedValues, AMailboxNeedsAPortInRangeAServerAUserAndAPassword)
{
    Kavrin_Configuration config = test::SheetSampleConfiguration();
    const std::size_t before = config.Mailboxes.size();
    RecordingSeams seams;
    seams.dialogActions.push_back([&](QDialog& dialog) {
        ConfigSheet& sheet = SheetOf(dialog);
        sheet.Tabs()->setCurrentIndex(kPop3);
        // Pushed from inside the sheet's own action, just before the button that opens the account
        // dialog. The account action runs to its end within that click.
        seams.dialogActions.push_back([&](QDialog& account) {
            FillAccount(account);
            ExpectPortRefused(seams, account, Control<QLineEdit>(&account, Pop3SettingId::Port), "995");
            const std::pair<int, const char*> required[] = {
                {Pop3SettingId::Server, "Bitte geben Sie den POP3/IMAP Server ein."},
                {Pop3SettingId::User, "Bitte geben Sie den Benutzernamen ein."},
                {Pop3SettingId::Password, "Bitte geben Sie das Passwort ein."},
            };
            for (const auto& [control, warning] : required) {
                SCOPED_TRACE(control);
                auto* field = Control<QLineEdit>(&account, control);
                // Remembered and typed again after the two refusals, so that only one field is
                // wrong at a time and each press of OK gives exactly one message.
                const QString kept = field->text();
                // Blanks alone count as empty.
                for (const char* empty : {"", "   "}) {
                    seams.messages.clear();
                    test::TypeInto(field, QString::fromLatin1(empty));
                    test::PressOk(account);
                    EXPECT_TRUE(account.isVisible());
                    EXPECT_EQ(seams.Texts(), std::vector<std::string>{warning});
                    // After the box the focus is to be in the field that was refused.
                    // focusWidget() of the window answers this even when the window is not the
                    // active one.
                    EXPECT_EQ(field->window()->focusWidget(), field);
                }
                test::TypeInto(field, kept);
            }
            seams.messages.clear();
            test::PressOk(account);
        });
        test::Click(Control<QPushButton>(sheet.Page(kPop3), Pop3Id::AddAccount));
        // The text after << is evaluated only when the expectation fails, so front() is not called
        // on an empty vector.
        EXPECT_TRUE(seams.messages.empty()) << seams.messages.front().text;
        test::PressOk(dialog);
    });
    ASSERT_TRUE(RunConfigSheet(config, SheetOptions{}, seams));
    ASSERT_EQ(config.Mailboxes.size(), before + 1);
    // A new account is appended, so back() is the one just typed, with the port that
    // ExpectPortRefused left in the field.
    EXPECT_EQ(config.Mailboxes.back()->Port, 995);
    EXPECT_EQ(config.Mailboxes.back()->Password, "secret");
}

// A one-text dialog of a page: empty and blank texts (and, for a domain,
// "@" or "*" alone) are refused; a real one is taken.
TEST(TypedValues, EmptyDomainsAndBlocklistsAreRefused)
{
    // One page with the button that opens its one-text dialog, the field in it, the texts it must
    // refuse, and the warning that goes with them.
    struct Case {
        int page;
        int button;
        int edit;
        std::vector<const char*> refused;
        const char* warning;
    };
    const Case cases[] = {
        {kPop3, Pop3Id::AddDomain, OneTextId::Domain, {"", "  ", "@", "*@*"}, "Bitte geben Sie einen Domainnamen ein."},
        {kSpam, SpamId::AddServer, OneTextId::SpamZone, {"", "  "},
         "Bitte geben Sie den Namen des Spamblock Servers ein."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.warning);
        Kavrin_Configuration config = test::SheetSampleConfiguration();
        // A copy for comparison, since RunConfigSheet changes config when the sheet is closed with
        // OK.
        const Kavrin_Configuration original = config;
        RecordingSeams seams;
        seams.dialogActions.push_back([&](QDialog& dialog) {
            ConfigSheet& sheet = SheetOf(dialog);
            sheet.Tabs()->setCurrentIndex(c.page);
            seams.dialogActions.push_back([&](QDialog& oneText) {
                auto* edit = Control<QLineEdit>(&oneText, c.edit);
                for (const char* text : c.refused) {
                    seams.messages.clear();
                    test::TypeInto(edit, QString::fromLatin1(text));
                    test::PressOk(oneText);
                    EXPECT_TRUE(oneText.isVisible()) << text;
                    EXPECT_EQ(seams.Texts(), std::vector<std::string>{c.warning}) << text;
                }
                seams.messages.clear();
                // A name that suits both cases, as a domain and as a blocklist server.
                test::TypeInto(edit, "new.example.test");
                test::PressOk(oneText);
            });
            test::Click(Control<QPushButton>(sheet.Page(c.page), c.button));
            EXPECT_TRUE(seams.messages.empty());
            test::PressOk(dialog);
        });
        ASSERT_TRUE(RunConfigSheet(config, SheetOptions{}, seams));
        if (c.page == kPop3) {
            // Exactly one entry more also shows that none of the refused texts was stored on the
            // way.
            ASSERT_EQ(config.Domains.size(), original.Domains.size() + 1);
            EXPECT_EQ(config.Domains.back(), "new.example.test");
        } else {
            ASSERT_EQ(config.Spamservers.size(), original.Spamservers.size() + 1);
        }
    }
}

// A new rule from the Rules page: its condition needs a text, and a
// redirect or a copy needs an address; the error box comes up and the
// dialog stays open each time. Dropping the mail needs none.
TEST(TypedValues, AConditionNeedsItsTextAndARedirectOrCopyItsAddress)
{
    for (const int action : {RuleId::Redirect, RuleId::Copy, RuleId::Drop}) {
        SCOPED_TRACE(action);
        Kavrin_Configuration config = test::SheetSampleConfiguration();
        const std::size_t before = config.Rules.size();
        RecordingSeams seams;
        // Three dialogs lie inside one another: the sheet, the rule and its condition. Each action
        // queues the next one just before clicking the button that opens it, so the right one is
        // at the front of the queue.
        seams.dialogActions.push_back([&](QDialog& dialog) {
            ConfigSheet& sheet = SheetOf(dialog);
            sheet.Tabs()->setCurrentIndex(kRules);
            seams.dialogActions.push_back([&](QDialog& rule) {
                test::TypeInto(Control<QLineEdit>(&rule, RuleId::Name), "Angebote");
                seams.dialogActions.push_back([&](QDialog& condition) {
                    test::Click(Control<QRadioButton>(&condition, RuleIfId::Subject));
                    auto* text = Control<QLineEdit>(&condition, RuleIfId::Text);
                    // The condition is checked while its own dialog is open, so the rule dialog
                    // gets either a complete condition or none.
                    for (const char* empty : {"", "  "}) {
                        seams.messages.clear();
                        test::TypeInto(text, QString::fromLatin1(empty));
                        test::PressOk(condition);
                        EXPECT_TRUE(condition.isVisible());
                        EXPECT_EQ(seams.Texts(), std::vector<std::string>{
                                                     "Bitte geben Sie die Zeichenkette ein, nach der gesucht werden soll."});
                        EXPECT_EQ(text->window()->focusWidget(), text);
                    }
                    seams.messages.clear();
                    test::TypeInto(text, "Angebot");
                    test::PressOk(condition);
                });
                test::Click(Control<QPushButton>(&rule, RuleId::Add));
                // The messages were cleared before the last OK of the condition dialog, so an
                // empty list means that "Angebot" was taken without a box.
                ASSERT_TRUE(seams.messages.empty());
                test::Click(Control<QRadioButton>(&rule, action));
                auto* address = Control<QLineEdit>(&rule, RuleId::Address);
                // Redirect and Copy go through the refusals first. For Drop the address is left
                // empty, and the one press of OK below has to be enough.
                if (action != RuleId::Drop) {
                    for (const char* empty : {"", "  "}) {
                        seams.messages.clear();
                        test::TypeInto(address, QString::fromLatin1(empty));
                        test::PressOk(rule);
                        EXPECT_TRUE(rule.isVisible());
                        // ASSERT, because the caption of messages[0] is read next.
                        ASSERT_EQ(seams.Texts(), std::vector<std::string>{"Bitte geben Sie die Adresse ein, an die die "
                                                                          "Email gesendet werden soll."});
                        EXPECT_EQ(seams.messages[0].caption, "Fehler");
                        EXPECT_EQ(address->window()->focusWidget(), address);
                    }
                    test::TypeInto(address, "einkauf@firma.example");
                } else {
                    test::TypeInto(address, "");
                }
                seams.messages.clear();
                test::PressOk(rule);
            });
            test::Click(Control<QPushButton>(sheet.Page(kRules), RulesId::Add));
            EXPECT_TRUE(seams.messages.empty()) << seams.messages.front().text;
            test::PressOk(dialog);
        });
        ASSERT_TRUE(RunConfigSheet(config, SheetOptions{}, seams));
        // Checked before back() is used; the new rule is the last one in the list.
        ASSERT_EQ(config.Rules.size(), before + 1);
        const DisRule& added = *config.Rules.back();
        ASSERT_EQ(added.IFs.size(), 1u);
        EXPECT_EQ(added.IFs[0]->IF_Parameter, "Angebot");
        // For Drop the stored parameter has to be empty; for the other two it is the address typed
        // after the refusals.
        EXPECT_EQ(added.THEN_Parameter, action == RuleId::Drop ? "" : "einkauf@firma.example");
    }
}

} // namespace
} // namespace kavrin::configui
