// The POP3/IMAP page and its account and domain dialogs as the user drives
// them: a new account's defaults, the server type's port, the display name
// that follows user and server, the timeout check, the enabling rules, and
// the sorted lists whose entries keep their stored order.
#include "configui/dialogs/Dia_POP3Setting.h"
#include "configui/framework/SortedBoxes.h"
#include "configui/pages/Prop_POP3.h"
#include "configui/dialogs/Dia_POP3SettingIds.h"
#include "configui/dialogs/OneTextDialogsIds.h"
#include "configui/pages/Prop_POP3Ids.h"
#include "tests/configui/UiTestSupport.h"

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

namespace kavrin::configui {
namespace {

using test::Click;
using test::Control;
using test::RecordingSeams;
using test::TypeInto;

// Builds the stored account most tests start from. Displayname stays unset, so the dialog has to
// fill it in itself. The shared pointer lets a test put the record straight into Mailboxes and
// keep a second hold on it, to see whether the page edits or replaces it.
std::shared_ptr<POP3_IMAP_Properties> Account(const std::string& server, const std::string& user)
{
    auto a = std::make_shared<POP3_IMAP_Properties>();
    a->Server = server;
    a->Username = user;
    a->Password = "secret"; // the account dialog takes no account without one
    return a;
}

class AccountDialog : public test::DialogTest<Dia_POP3Setting> {
protected:
    // Reads from the dialog opened last, which the tests that call Open more than once rely on.
    QString Text(int id) const { return C<QLineEdit>(id)->text(); }
};

TEST_F(AccountDialog, ANewAccountOpensAsPop3AndItsDisplayNameFollowsUserAndServer)
{
    Dia_POP3Setting& dialog = Open(POP3_IMAP_Properties{});
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("POP3/IMAP Server Einstellungen"));
    EXPECT_TRUE(C<QRadioButton>(Pop3SettingId::Pop3)->isChecked());
    EXPECT_EQ(Text(Pop3SettingId::Port), QStringLiteral("110"));
    EXPECT_EQ(Text(Pop3SettingId::Timeout), QStringLiteral("180"));
    EXPECT_TRUE(C<QRadioButton>(Pop3SettingId::Collective)->isChecked()) << "collective mailbox";
    EXPECT_TRUE(C<QRadioButton>(Pop3SettingId::Delete)->isChecked());
    EXPECT_EQ(Text(Pop3SettingId::Days), QStringLiteral("30"));
    // The form is user, slash, server. With both still empty only the slash is left.
    EXPECT_EQ(Text(Pop3SettingId::DisplayName), QStringLiteral("/"));
    EXPECT_EQ(C<QLineEdit>(Pop3SettingId::Password)->echoMode(), QLineEdit::Password);

    // The name is rebuilt on each edit, not at OK: the user alone gives "kavrin/", and the server
    // then completes it.
    TypeInto(C<QLineEdit>(Pop3SettingId::User), "kavrin");
    EXPECT_EQ(Text(Pop3SettingId::DisplayName), QStringLiteral("kavrin/"));
    TypeInto(C<QLineEdit>(Pop3SettingId::Server), "pop.provider.example");
    EXPECT_EQ(Text(Pop3SettingId::DisplayName), QStringLiteral("kavrin/pop.provider.example"));
    Click(C<QRadioButton>(Pop3SettingId::ImapSsl)); // IMAP-SSL
    EXPECT_EQ(Text(Pop3SettingId::Port), QStringLiteral("993"));
    // The blanks at both ends must survive. Server and forward address behave differently: they
    // lose theirs, as the enabling test below shows.
    TypeInto(C<QLineEdit>(Pop3SettingId::Password), " pass word ");
    test::PressOk(dialog);
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    const POP3_IMAP_Properties& a = dialog.m_account;
    EXPECT_EQ(a.Server, "pop.provider.example");
    EXPECT_EQ(a.Username, "kavrin");
    EXPECT_EQ(a.Password, " pass word ") << "a password is taken as typed";
    EXPECT_EQ(a.Displayname, "kavrin/pop.provider.example");
    EXPECT_EQ(a.Port, 993);
    // The one IMAP-SSL button sets two flags, so both are checked together.
    EXPECT_TRUE(a.SSL && a.IMAP_not_POP);
    // 1 stands for the collective mailbox. Choosing the single mailbox stores 0.
    EXPECT_EQ(a.Distribute, 1);
    EXPECT_EQ(a.Timeout, 180);
    EXPECT_EQ(a.Leave_Mail_on_Host_days, 30);
}

TEST_F(AccountDialog, ADisplayNameOfItsOwnNoLongerFollows)
{
    auto stored = Account("pop.example", "anna");
    Open(*stored);
    EXPECT_EQ(Text(Pop3SettingId::DisplayName), QStringLiteral("anna/pop.example"))
        << "an empty display name gets the form";
    // From here the name differs from the user/server form, so the two edits that follow must
    // leave it alone.
    TypeInto(C<QLineEdit>(Pop3SettingId::DisplayName), "Annas Postfach");
    TypeInto(C<QLineEdit>(Pop3SettingId::User), "anna.b");
    TypeInto(C<QLineEdit>(Pop3SettingId::Server), "imap.example");
    EXPECT_EQ(Text(Pop3SettingId::DisplayName), QStringLiteral("Annas Postfach"));

    // The same rule for a name that comes from the record rather than from typing. The record is
    // changed first because the dialog takes its values when it is opened.
    stored->Displayname = "Sammelkonto";
    Open(*stored);
    TypeInto(C<QLineEdit>(Pop3SettingId::User), "bert");
    EXPECT_EQ(Text(Pop3SettingId::DisplayName), QStringLiteral("Sammelkonto"));
}

TEST_F(AccountDialog, OnlyAStandardPortFollowsTheServerType)
{
    struct Case {
        const char* port;
        int typeButton;
        const char* after;
    };
    // The first four rows leave each standard port once and reach each once, e.g. 995 with a click
    // on IMAP becomes 143. The last two must stay: 8110 only contains a standard port, and "abc"
    // is no number.
    const Case cases[] = {
        {"110", Pop3SettingId::ImapSsl, "993"},   {"993", Pop3SettingId::Pop3, "110"},
        {"995", Pop3SettingId::Imap, "143"},      {"143", Pop3SettingId::Pop3Ssl, "995"},
        {"8110", Pop3SettingId::ImapSsl, "8110"}, {"abc", Pop3SettingId::Imap, "abc"},
    };
    for (const Case& c : cases) {
        // Each case needs a fresh dialog, which starts with POP3 checked. In the row "993" the
        // click therefore hits a button that is already checked, and the port must still go to
        // 110. Reacting only to a change of the checked state would miss that.
        Open(POP3_IMAP_Properties{});
        TypeInto(C<QLineEdit>(Pop3SettingId::Port), c.port);
        Click(C<QRadioButton>(c.typeButton));
        EXPECT_EQ(Text(Pop3SettingId::Port), QString::fromUtf8(c.after)) << c.port;
    }
    // Looks at the messages of all six cases at once, including the one that leaves "abc" in the
    // field. Fields are checked at OK.
    EXPECT_TRUE(m_seams.messages.empty()) << "a click checks no field";
}

TEST_F(AccountDialog, TheTimeoutMustLieBetweenTenAndTwelveHundredSeconds)
{
    // Both limits belong to the range: 10 and 1200 pass, 9 and 1201 do not. Text that is no number
    // gets the same message as a number out of range.
    const std::pair<const char*, bool> cases[] = {
        {"9", false}, {"10", true}, {"1200", true}, {"1201", false}, {"zehn", false}};
    for (const auto& [timeout, taken] : cases) {
        // Messages pile up in the seams, so without this a refused case would spoil the exact
        // comparison for the next one.
        m_seams.messages.clear();
        auto stored = Account("pop.example", "anna");
        Dia_POP3Setting& dialog = Open(*stored);
        // A valid edit beside the timeout shows that OK stores all fields or none: with "9" the
        // account keeps pop.example, with "10" it gets changed.example.
        TypeInto(C<QLineEdit>(Pop3SettingId::Server), "changed.example");
        TypeInto(C<QLineEdit>(Pop3SettingId::Timeout), timeout);
        test::PressOk(dialog);
        EXPECT_EQ(dialog.result() == QDialog::Accepted, taken) << timeout;
        EXPECT_EQ(dialog.m_account.Server, taken ? "changed.example" : "pop.example") << "nothing stored when refused";
        EXPECT_EQ(m_seams.Texts(), taken ? std::vector<std::string>()
                                        : std::vector<std::string>{"Bitte geben Sie eine ganze Zahl zwischen 10 und "
                                                                   "1200 ein."})
            << timeout;
    }
}

TEST_F(AccountDialog, TheMailboxKindTheRerouteCheckAndTheKeepModeEnableTheirFields)
{
    // The blanks around the server are there to be trimmed at OK, although the test never touches
    // that field.
    auto stored = Account(" pop.example ", "anna");
    stored->Reroute_unknown = true;
    // 2 is the mode that uses the number of days, so the days field starts enabled. Plain keeping,
    // picked further down, is stored as 1.
    stored->Leave_Mail_on_Host = 2;
    Dia_POP3Setting& dialog = Open(*stored);
    EXPECT_FALSE(C<QLineEdit>(Pop3SettingId::Forward)->isEnabled());
    EXPECT_TRUE(C<QCheckBox>(Pop3SettingId::Reroute)->isEnabled());
    EXPECT_TRUE(C<QLineEdit>(Pop3SettingId::RerouteTo)->isEnabled());
    EXPECT_TRUE(C<QLineEdit>(Pop3SettingId::Days)->isEnabled());

    // The record came with rerouting on, so this click switches it off and its address field goes
    // with it.
    Click(C<QCheckBox>(Pop3SettingId::Reroute));
    EXPECT_FALSE(C<QLineEdit>(Pop3SettingId::RerouteTo)->isEnabled());
    Click(C<QRadioButton>(Pop3SettingId::Keep));
    EXPECT_FALSE(C<QLineEdit>(Pop3SettingId::Days)->isEnabled());
    // The mailbox kind swaps the two groups: the forward address opens up, and the reroute check
    // is disabled together with its address.
    Click(C<QRadioButton>(Pop3SettingId::Single)); // single mailbox
    EXPECT_TRUE(C<QLineEdit>(Pop3SettingId::Forward)->isEnabled());
    EXPECT_FALSE(C<QCheckBox>(Pop3SettingId::Reroute)->isEnabled());
    EXPECT_FALSE(C<QLineEdit>(Pop3SettingId::RerouteTo)->isEnabled());
    TypeInto(C<QLineEdit>(Pop3SettingId::Forward), "  anna@firma.example ");
    test::PressOk(dialog);
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.m_account.Distribute, 0);
    EXPECT_EQ(dialog.m_account.Forward_all_to, "anna@firma.example");
    EXPECT_EQ(dialog.m_account.Server, "pop.example");
    EXPECT_EQ(dialog.m_account.Leave_Mail_on_Host, 1);
    EXPECT_FALSE(dialog.m_account.Reroute_unknown);

    // An unknown mode must pass through unchanged. If the dialog checked some button as a
    // fallback, pressing OK would overwrite the 7.
    stored->Leave_Mail_on_Host = 7; // no button stands for it
    Dia_POP3Setting& again = Open(*stored);
    EXPECT_FALSE(C<QRadioButton>(Pop3SettingId::Delete)->isChecked()
                 || C<QRadioButton>(Pop3SettingId::Keep)->isChecked()
                 || C<QRadioButton>(Pop3SettingId::KeepDays)->isChecked());
    test::PressOk(again);
    EXPECT_EQ(again.m_account.Leave_Mail_on_Host, 7) << "kept until the user picks one";
}

// Two orders matter here: the list box shows sorted lines, while m_values keeps the stored order.
// The tests check them separately, since a row in the list is no index into the stored vector.
class Pop3Page : public test::PageTest<Prop_POP3, Pop3Values> {
protected:
    QStringList Accounts() const { return C<ItemListBox>(Pop3Id::Accounts)->Lines(); }
    void Select(int listId, const QString& line) const
    {
        // A line that is not in the list gives index -1, which selects nothing. A mistyped text
        // therefore shows up only in the expectations after the next click.
        auto* list = C<ItemListBox>(listId);
        list->setCurrentRow(static_cast<int>(list->Lines().indexOf(line)));
    }
    // Gives the raw server texts in stored order, with the leading "!" of an account that is
    // switched off.
    std::vector<std::string> StoredServers() const
    {
        std::vector<std::string> servers;
        for (const auto& a : m_values.Mailboxes)
            servers.push_back(a->Server);
        return servers;
    }
};

TEST_F(Pop3Page, AccountsAreListedSortedAndSwitchedOffAndOnInPlace)
{
    // A leading "!" marks an account as off; the list shows "[off] " in its place. Sorting goes by
    // the shown text, so switching an account moves its line: "[off] pop.beta.example / b" ends up
    // ahead of "imap.alpha.example / a".
    m_values.Mailboxes = {Account("pop.zeta.example", "z"), Account("!imap.alpha.example", "a"),
                         Account("pop.beta.example", "b")};
    Open();
    EXPECT_EQ(Accounts(), (QStringList{"[off] imap.alpha.example / a", "pop.beta.example / b",
                                       "pop.zeta.example / z"}));
    // Beta is stored at index 2 but listed second. The pointer is taken before the click to prove
    // that the toggle writes into this very record.
    const POP3_IMAP_Properties* beta = m_values.Mailboxes[2].get();
    Select(Pop3Id::Accounts, QStringLiteral("pop.beta.example / b"));
    Click(C<QPushButton>(Pop3Id::ToggleAccount));
    EXPECT_EQ(beta->Server, "!pop.beta.example") << "the record itself";
    Select(Pop3Id::Accounts, QStringLiteral("[off] imap.alpha.example / a"));
    Click(C<QPushButton>(Pop3Id::ToggleAccount));
    EXPECT_EQ(Accounts(), (QStringList{"[off] pop.beta.example / b", "imap.alpha.example / a",
                                       "pop.zeta.example / z"}));
    EXPECT_EQ(StoredServers(),
              (std::vector<std::string>{"pop.zeta.example", "imap.alpha.example", "!pop.beta.example"}));
}

TEST_F(Pop3Page, AChangedAccountMovesToTheEndOfThePollingOrderAndACancelledOneStays)
{
    m_values.Mailboxes = {Account("pop.a.example", "a"), Account("pop.b.example", "b"), Account("pop.c.example", "c")};
    // The extra hold keeps the first record alive after the page has put a new one in its place,
    // so its user can still be read below.
    const auto original = m_values.Mailboxes[0];
    // The actions are queued before any click and used in order, one for each dialog: the first
    // change is confirmed, the second cancelled.
    m_seams.dialogActions.push_back([](QDialog& dialog) {
        EXPECT_EQ(Control<QLineEdit>(&dialog, Pop3SettingId::Server)->text(), QStringLiteral("pop.a.example"));
        TypeInto(Control<QLineEdit>(&dialog, Pop3SettingId::User), "anna");
        test::PressOk(dialog);
    });
    m_seams.dialogActions.push_back([](QDialog& dialog) {
        TypeInto(Control<QLineEdit>(&dialog, Pop3SettingId::User), "nobody");
        test::PressCancel(dialog);
    });
    Open();
    // Were a dialog to open here, it would use up the first queued action and upset the count of
    // two dialogs at the end.
    Click(C<QPushButton>(Pop3Id::ChangeAccount)); // nothing selected: no dialog
    Select(Pop3Id::Accounts, QStringLiteral("pop.a.example / a"));
    Click(C<QPushButton>(Pop3Id::ChangeAccount));
    EXPECT_EQ(Accounts(), (QStringList{"pop.a.example / anna", "pop.b.example / b", "pop.c.example / c"}));
    // The changed account leaves the front and is appended: a, b, c becomes b, c, a. The sorted
    // list above shows no sign of this move.
    EXPECT_EQ(StoredServers(), (std::vector<std::string>{"pop.b.example", "pop.c.example", "pop.a.example"}));
    EXPECT_EQ(original->Username, "a") << "the old record is left as it was";

    Select(Pop3Id::Accounts, QStringLiteral("pop.b.example / b"));
    Click(C<QPushButton>(Pop3Id::ChangeAccount));
    EXPECT_EQ(m_values.Mailboxes[0]->Username, "b");
    EXPECT_EQ(m_seams.dialogsRun, 2);

    // The cancelled dialog left b selected, so b is the account removed.
    Click(C<QPushButton>(Pop3Id::RemoveAccount));
    EXPECT_EQ(StoredServers(), (std::vector<std::string>{"pop.c.example", "pop.a.example"}));
}

TEST_F(Pop3Page, ANewAccountIsAppendedOnlyOnOk)
{
    // The existing account sorts after the new one, so the new one is listed first yet stored at
    // index 1.
    m_values.Mailboxes = {Account("pop.z.example", "z")};
    m_seams.dialogActions.push_back([](QDialog& dialog) {
        TypeInto(Control<QLineEdit>(&dialog, Pop3SettingId::Server), "pop.a.example");
        test::PressCancel(dialog);
    });
    m_seams.dialogActions.push_back([](QDialog& dialog) {
        TypeInto(Control<QLineEdit>(&dialog, Pop3SettingId::Server), "pop.a.example");
        TypeInto(Control<QLineEdit>(&dialog, Pop3SettingId::User), "anna");
        TypeInto(Control<QLineEdit>(&dialog, Pop3SettingId::Password), "secret");
        test::PressOk(dialog);
    });
    Open();
    Click(C<QPushButton>(Pop3Id::AddAccount));
    EXPECT_EQ(m_values.Mailboxes.size(), 1u);
    Click(C<QPushButton>(Pop3Id::AddAccount));
    EXPECT_EQ(Accounts(), (QStringList{"pop.a.example / anna", "pop.z.example / z"}));
    ASSERT_EQ(m_values.Mailboxes.size(), 2u);
    EXPECT_EQ(m_values.Mailboxes[1]->Displayname, "anna/pop.a.example");
    EXPECT_EQ(m_values.Mailboxes[1]->Port, 110);
}

TEST_F(Pop3Page, DomainsAreStoredLowerCaseWithoutAtSignsAndStars)
{
    m_values.Domains = {"firma.example"};
    // "@Firma.DE" becomes "firma.de". "*.Firma.de" loses only the star and keeps its dot, giving
    // ".firma.de". The last answer repeats a stored domain and is added all the same.
    test::AnswerTextDialogs(m_seams, QStringLiteral("Domäne hinzufügen"), OneTextId::Domain,
                            {"@Firma.DE", "*.Firma.de", "", "firma.example"});
    Open();
    for (int i = 0; i < 5; ++i)
        Click(C<QPushButton>(Pop3Id::AddDomain));
    // An empty domain is refused (and not added).
    EXPECT_EQ(m_seams.Texts(), std::vector<std::string>{"Bitte geben Sie einen Domainnamen ein."});
    EXPECT_EQ(m_values.Domains, (std::vector<std::string>{"firma.example", "firma.de", ".firma.de", "firma.example"}));
    EXPECT_EQ(C<ItemListBox>(Pop3Id::Domains)->Lines(),
              (QStringList{".firma.de", "firma.de", "firma.example", "firma.example"}));

    Select(Pop3Id::Domains, QStringLiteral("firma.de"));
    Click(C<QPushButton>(Pop3Id::RemoveDomain));
    // One entry goes and the rest keep their stored order, both copies of firma.example included.
    EXPECT_EQ(m_values.Domains, (std::vector<std::string>{"firma.example", ".firma.de", "firma.example"}));
}

TEST_F(Pop3Page, TheMessagesPerPassAreAWholeNumber)
{
    m_values.maxnrinonepass = 200;
    Prop_POP3& page = Open();
    EXPECT_EQ(C<QLineEdit>(Pop3Id::PerPass)->text(), QStringLiteral("200"));
    TypeInto(C<QLineEdit>(Pop3Id::PerPass), "viele");
    // A refused value makes OnApply return false, with one message.
    EXPECT_FALSE(page.OnApply());
    EXPECT_EQ(m_seams.Texts(), std::vector<std::string>{"Bitte geben Sie eine ganze Zahl ein."});
    // Zero counts as a whole number and is stored as it is.
    TypeInto(C<QLineEdit>(Pop3Id::PerPass), "0");
    ASSERT_TRUE(page.OnApply());
    EXPECT_EQ(m_values.maxnrinonepass, 0);
}

} // namespace
} // namespace kavrin::configui
