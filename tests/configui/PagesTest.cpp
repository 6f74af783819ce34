// The General, Exchange, Antivirus, Outgoing, Connection and Advanced pages
// as the user drives them: typing, clicking, enabling, refused values, and
// the values the page hands back.
#include "configui/framework/SortedBoxes.h"
#include "configui/logic/ConnectionRules.h"
#include "configui/pages/Prop_Advanced.h"
#include "configui/pages/Prop_Antivirus.h"
#include "configui/pages/Prop_Connection.h"
#include "configui/pages/Prop_General.h"
#include "configui/pages/Prop_SMTP.h"
#include "configui/pages/Prop_Send.h"
#include "configui/dialogs/Dia_AddDomainExchangeIds.h"
#include "configui/pages/Prop_AdvancedIds.h"
#include "configui/pages/Prop_AntivirusIds.h"
#include "configui/pages/Prop_ConnectionIds.h"
#include "configui/pages/Prop_GeneralIds.h"
#include "configui/pages/Prop_SMTPIds.h"
#include "configui/pages/Prop_SendIds.h"
#include "tests/configui/UiTestSupport.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

namespace kavrin::configui {
namespace {

using test::Click;
using test::Control;
using test::OpenPage;
using test::RecordingSeams;
using test::TypeInto;

// A refused value must do three things at once: keep the page from being left, show exactly one
// message and leave the stored 100 as it was. Each row opens a page of its own, so the messages of
// one do not count for the next.
TEST(Prop_General, TheLogSizeIsAWholeNumberFromZeroToTenThousand)
{
    const std::pair<const char*, bool> cases[] = {
        {"0", true}, {"10000", true}, {"10001", false}, {"-1", false}, {"abc", false}, {"", false}};
    for (const auto& [text, taken] : cases) {
        OpenPage<Prop_General, GeneralValues> p;
        p.values.Max_Logfile_Length = 100;
        Prop_General& page = p.Open();
        TypeInto(p.Find<QLineEdit>(GeneralId::LogSize), text);
        EXPECT_EQ(page.OnKillActive(), taken) << text;
        EXPECT_EQ(p.seams.messages.size(), taken ? 0u : 1u) << text;
        EXPECT_EQ(p.values.Max_Logfile_Length, taken ? std::atoi(text) : 100) << text;
    }
}

TEST(Prop_General, RadiosAndPostmasterMoveBothWays)
{
    // The first half checks the way from the values to the controls, the second the way back.
    // Unlike domains on other pages, the postmaster address keeps its capitals.
    OpenPage<Prop_General, GeneralValues> p;
    p.values.Logfileoption = 1;
    p.values.Postmaster = "pm@firma.example";
    Prop_General& page = p.Open();
    EXPECT_TRUE(p.Find<QRadioButton>(GeneralId::DailyLogFiles)->isChecked());
    EXPECT_EQ(p.Find<QLineEdit>(GeneralId::Postmaster)->text(), QStringLiteral("pm@firma.example"));
    Click(p.Find<QRadioButton>(GeneralId::OneLogFile));
    TypeInto(p.Find<QLineEdit>(GeneralId::Postmaster), "Postmaster@Firma.example");
    ASSERT_TRUE(page.OnKillActive());
    EXPECT_EQ(p.values.Logfileoption, 0);
    EXPECT_EQ(p.values.Postmaster, "Postmaster@Firma.example");
}

// A text that is not UTF-8 comes from a configuration of the Windows
// world: viewing it and confirming keeps its characters (now in UTF-8).
TEST(Prop_General, TextThatIsNotUtf8IsReadAsWindows1252AndKeepsItsCharacters)
{
    // The decision is made for the text as a whole. In the last row one byte is not valid UTF-8,
    // so the valid "ü" before it is also read as two Windows-1252 characters and becomes "Ã¼". The
    // bytes 80 and 9C tell Windows-1252 from Latin-1, which has no printable characters there.
    const std::pair<std::string, std::string> cases[] = {
        {"m\xFCller@firma.example", "müller@firma.example"},
        {"\x80 \x9Cuvre \xE9t\xE9", "€ œuvre été"},
        {"schon UTF-8: müller", "schon UTF-8: müller"},
        {"halb UTF-8 ü, halb Latin-1 \xFC", "halb UTF-8 Ã¼, halb Latin-1 ü"},
    };
    for (const auto& [stored, kept] : cases) {
        OpenPage<Prop_General, GeneralValues> p;
        p.values.Postmaster = stored;
        Prop_General& page = p.Open();
        // Nothing is typed: leaving the page is enough to write the converted text back into the
        // values.
        ASSERT_TRUE(page.OnKillActive());
        EXPECT_EQ(p.values.Postmaster, kept) << stored;
    }
}

TEST(Prop_SMTP, TimeoutRangeAndReactionsThatAreNotOfferedStay)
{
    // Both ends of the range belong to it. A refused timeout leaves the stored 300 in place and
    // shows the range once.
    const std::pair<const char*, bool> timeouts[] = {{"59", false}, {"60", true}, {"5000", true}, {"5001", false}};
    for (const auto& [text, taken] : timeouts) {
        OpenPage<Prop_SMTP, SmtpValues> p;
        p.values.Timeout = 300;
        Prop_SMTP& page = p.Open();
        TypeInto(p.Find<QLineEdit>(SmtpId::Timeout), text);
        EXPECT_EQ(page.OnApply(), taken) << text;
        EXPECT_EQ(p.seams.Texts(), taken ? std::vector<std::string>()
                                         : std::vector<std::string>{"Bitte geben Sie eine ganze Zahl zwischen 60 "
                                                                    "und 5000 ein."});
        EXPECT_EQ(p.values.Timeout, taken ? std::atoi(text) : 300);
    }

    OpenPage<Prop_SMTP, SmtpValues> p;
    p.values.Timeout = 300;
    p.values.React_on_Exchange_Err1 = 3;
    // 3 means "umleiten", which exists for an unknown recipient but not for a refused message, so
    // this box cannot show the stored value.
    p.values.React_on_Exchange_Err2 = 3; // offered by no entry of its box
    p.values.React_on_Exchange_Err3 = 0;
    Prop_SMTP& page = p.Open();
    auto* unknown = p.Find<ItemComboBox>(SmtpId::UnknownRecipient);
    auto* refused = p.Find<ItemComboBox>(SmtpId::Refused);
    auto* noSender = p.Find<ItemComboBox>(SmtpId::NoSender);
    QStringList lines;
    for (int i = 0; i < unknown->count(); ++i)
        lines << unknown->itemText(i);
    // The box is sorted by text, so a row number is not the stored value: "Email löschen" is row 0
    // but stands for 1. The page has to map by text.
    EXPECT_EQ(lines, (QStringList{"Email löschen", "erneuter Zustellversuch", "in BADMAIL verschieben", "umleiten"}));
    EXPECT_EQ(unknown->currentText(), QStringLiteral("umleiten"));
    // No row is selected, and applying the page must not take that for a choice; the stored 3
    // survives.
    EXPECT_EQ(refused->currentIndex(), -1);
    EXPECT_EQ(noSender->currentText(), QStringLiteral("Platzhalter als Absender einsetzen"));
    ASSERT_TRUE(page.OnApply());
    EXPECT_EQ(p.values.React_on_Exchange_Err2, 3) << "stays unless the user picks another entry";

    refused->setEditText(QStringLiteral("umleiten")); // typed: no reaction of this box
    ASSERT_TRUE(page.OnApply());
    EXPECT_EQ(p.values.React_on_Exchange_Err2, 3);

    // The rows are found by their text because sorting decides where they stand. The three choices
    // must arrive as 1, 0 and 2 in the values of their own boxes.
    refused->setCurrentIndex(refused->findText(QStringLiteral("Email löschen")));
    unknown->setCurrentIndex(unknown->findText(QStringLiteral("erneuter Zustellversuch")));
    noSender->setCurrentIndex(noSender->findText(QStringLiteral("in BADMAIL verschieben")));
    ASSERT_TRUE(page.OnApply());
    EXPECT_EQ(p.values.React_on_Exchange_Err1, 0);
    EXPECT_EQ(p.values.React_on_Exchange_Err2, 1);
    EXPECT_EQ(p.values.React_on_Exchange_Err3, 2);
}

// Enable_Antivirus is 0 for off, 1 for the external scanner and 2 for the integrated engine. Just
// the last one makes the choice between hourly and daily updates available.
TEST(Prop_Antivirus, UpdateRadiosOnlyWithTheIntegratedEngine)
{
    OpenPage<Prop_Antivirus, AntivirusValues> p;
    p.values.Enable_Antivirus = 1; // the former external scanner
    p.values.AV_Update = 0;
    p.values.AV_Deliver_or_Divert = 2;
    Prop_Antivirus& page = p.Open();
    auto* external = p.Find<QRadioButton>(AntivirusId::External);
    // The radio for value 1 is hidden but still checked. It holds the stored value, so that
    // leaving the page writes 1 again and not some other choice.
    EXPECT_TRUE(external->isChecked());
    EXPECT_FALSE(external->isVisible());
    EXPECT_FALSE(p.Find<QRadioButton>(AntivirusId::Hourly)->isEnabled());
    EXPECT_FALSE(p.Find<QRadioButton>(AntivirusId::Daily)->isEnabled());
    EXPECT_TRUE(p.Find<QRadioButton>(AntivirusId::DeliverWrappedAndCopy)->isChecked());
    ASSERT_TRUE(page.OnKillActive());
    EXPECT_EQ(p.values.Enable_Antivirus, 1) << "kept while the user does not choose";

    Click(p.Find<QRadioButton>(AntivirusId::Integrated));
    EXPECT_TRUE(p.Find<QRadioButton>(AntivirusId::Hourly)->isEnabled());
    // No OnKillActive lies between the click and this check: the click itself already writes the
    // value.
    EXPECT_EQ(p.values.Enable_Antivirus, 2);
    Click(p.Find<QRadioButton>(AntivirusId::Daily));
    Click(p.Find<QRadioButton>(AntivirusId::Off));
    EXPECT_FALSE(p.Find<QRadioButton>(AntivirusId::Daily)->isEnabled());
    ASSERT_TRUE(page.OnKillActive());
    EXPECT_EQ(p.values.Enable_Antivirus, 0);
    // Daily was chosen before the scanner was switched off. The disabled radios are still read, so
    // the choice is there when the engine is switched on again.
    EXPECT_EQ(p.values.AV_Update, 1);
}

TEST(Prop_Send, RoutingSwitchesNineControlsAndAuthenticationTheLogin)
{
    OpenPage<Prop_Send, SendValues> p;
    p.values.forwardingTime = 1;
    p.values.Out_SMTP_Port = 8025; // the stored defaults: enabled, a port field takes only 1-65535
    p.values.In_SMTP_Port = 1025;
    Prop_Send& page = p.Open();
    // The ids are gathered to check the same controls before and after routing is ticked. User and
    // Password are the exception: they need routing and authentication together, so seven controls
    // come on with the first click and two with the second.
    const int routed[] = {SendId::Server,  SendId::OwnPort,   SendId::Port, SendId::Auth,    SendId::PopFirst,
                          SendId::SendNow, SendId::SendLater, SendId::User, SendId::Password};
    for (const int id : routed)
        EXPECT_FALSE(p.Find<QWidget>(id)->isEnabled()) << id;
    Click(p.Find<QCheckBox>(SendId::Routing));
    for (const int id : routed)
        EXPECT_EQ(p.Find<QWidget>(id)->isEnabled(), id != SendId::User && id != SendId::Password) << id;
    Click(p.Find<QCheckBox>(SendId::Auth));
    EXPECT_TRUE(p.Find<QWidget>(SendId::User)->isEnabled());
    EXPECT_TRUE(p.Find<QWidget>(SendId::Password)->isEnabled());
    EXPECT_EQ(p.Find<QLineEdit>(SendId::Password)->echoMode(), QLineEdit::Password);
    TypeInto(p.Find<QLineEdit>(SendId::User), "relay");
    ASSERT_TRUE(page.OnKillActive());
    EXPECT_EQ(p.values.Out_SMTP_enable, 1);
    EXPECT_EQ(p.values.Out_SMTP_needs_Auth, 1);
    EXPECT_EQ(p.values.Out_SMTP_Username, "relay");
    // The send time was set to 1 before the page opened and never clicked, so it has to come back
    // unchanged.
    EXPECT_EQ(p.values.forwardingTime, 1);
}

using ConnectionPage = OpenPage<Prop_Connection, ConnectionValues>;

// Fills in what the dial-up tests need: the phone book, the stored connection and its kind, with
// 10 as a valid number of minutes. Call it before Open, because the page takes its controls from
// these values.
void SetDialup(ConnectionPage& p, std::vector<std::string> names, std::string stored, int kind)
{
    p.values.rasEntries = std::move(names);
    p.values.DU_Connection = std::move(stored);
    p.values.connectionKind = kind;
    p.values.DU_min_triger_when_active = 10;
}

TEST(Prop_Connection, AStoredConnectionThatIsNoLongerInThePhoneBookIsShownAndKept)
{
    ConnectionPage p;
    SetDialup(p, {"vpn", "isp"}, "provider", 1);
    Prop_Connection& page = p.Open();
    auto* list = p.Find<ItemComboBox>(ConnectionId::Connection);
    EXPECT_EQ(list->currentText(), QStringLiteral("provider"));
    // Two names from the phone book and the stored one make three. The book is handed over as
    // "vpn", "isp", so "isp" at the top proves that the box sorts.
    EXPECT_EQ(list->count(), 3);
    EXPECT_EQ(list->itemText(0), QStringLiteral("isp")) << "sorted";
    ASSERT_TRUE(page.OnApply());
    EXPECT_EQ(p.values.DU_Connection, "provider");
    EXPECT_EQ(p.values.connectionKind, 1);
}

TEST(Prop_Connection, AnEmptyPhoneBookKeepsTheStoredKindButOffersNoNewDialup)
{
    // Two pages with an empty phone book differ in the stored kind alone. With kind 1 the radio
    // stays checked and the value is kept; with kind 0 the radio is disabled, so dial-up cannot be
    // chosen anew.
    ConnectionPage stored;
    SetDialup(stored, {}, "", 1);
    Prop_Connection& page = stored.Open();
    EXPECT_TRUE(stored.Find<QRadioButton>(ConnectionId::DialUp)->isChecked());
    ASSERT_TRUE(page.OnApply());
    EXPECT_EQ(stored.values.connectionKind, 1);

    ConnectionPage direct;
    SetDialup(direct, {}, "", 0);
    direct.Open();
    EXPECT_FALSE(direct.Find<QRadioButton>(ConnectionId::DialUp)->isEnabled());
    EXPECT_TRUE(direct.Find<QRadioButton>(ConnectionId::Direct)->isChecked());
}

// Where dial-up cannot work, the page says what is missing and does not
// offer it, whatever the phone book listed; where it can, nothing is said.
TEST(Prop_Connection, WhatDialUpLacksIsShownAndTheChoiceIsNotOffered)
{
    ConnectionPage p;
    SetDialup(p, {"isp"}, "isp", 0);
    Prop_Connection& page = p.Open();
    // The label is found by its object name and not by a control number, so renaming it in the
    // page makes this lookup return null.
    auto* missing = page.findChild<QLabel*>(QStringLiteral("dialupMissing"));
    ASSERT_NE(missing, nullptr);
    EXPECT_FALSE(missing->isVisible());
    EXPECT_TRUE(p.Find<QRadioButton>(ConnectionId::DialUp)->isEnabled());

    // The text names the program by the last part of its path and then gives the path in full. A
    // gap without content gives an empty text, which means that nothing is missing.
    const std::string why = DialupMissingText({DialupGap::kProgram, "/usr/sbin/pppd"});
    EXPECT_EQ(why, "DFÜ-Netzwerk nicht verfügbar: pppd ist nicht installiert (/usr/sbin/pppd fehlt).");
    // The reason is handed over first and UpdateControls then applies it: the label appears and
    // the radio goes off, although the phone book still lists "isp".
    page.SetDialupMissing(why);
    page.UpdateControls();
    EXPECT_TRUE(missing->isVisible());
    EXPECT_EQ(missing->text().toStdString(), why);
    EXPECT_FALSE(p.Find<QRadioButton>(ConnectionId::DialUp)->isEnabled());
    EXPECT_TRUE(DialupMissingText({}).empty());
}

TEST(Prop_Connection, AChosenConnectionSurvivesClicksThatRefillTheList)
{
    ConnectionPage p;
    SetDialup(p, {"isp", "vpn"}, "isp", 1);
    p.values.HTTPProxyPort = 8080; // the stored default: once enabled, the field takes only 1-65535
    Prop_Connection& page = p.Open();
    auto* list = p.Find<ItemComboBox>(ConnectionId::Connection);
    // The choice exists in the box alone at this point, since the values still hold "isp". A click
    // refills the list, and a refill from the stored value would silently undo the choice.
    list->setCurrentIndex(list->findText(QStringLiteral("vpn")));
    Click(p.Find<QCheckBox>(ConnectionId::UseHttpProxy));
    EXPECT_EQ(list->currentText(), QStringLiteral("vpn"));
    EXPECT_TRUE(p.Find<QLineEdit>(ConnectionId::HttpHost)->isEnabled());
    // This radio was already checked, so the click changes no value but still runs the update. The
    // chosen line has to survive that as well.
    Click(p.Find<QRadioButton>(ConnectionId::DialUp));
    EXPECT_EQ(list->currentText(), QStringLiteral("vpn"));
    ASSERT_TRUE(page.OnApply());
    EXPECT_EQ(p.values.DU_Connection, "vpn");
    EXPECT_EQ(p.values.UseHTTPProxy, 1);
}

TEST(Prop_Connection, EnablingFollowsTheClicksAndHiddenValuesPassThrough)
{
    ConnectionPage p;
    SetDialup(p, {"isp"}, "isp", 1);
    p.values.DU_triger_when_any_active = 1;
    p.values.UseFTPProxy = 1;
    p.values.FTPProxy = "ftp-proxy";
    p.values.FTPProxyPort = 2121;
    Prop_Connection& page = p.Open();
    EXPECT_FALSE(p.Find<QCheckBox>(ConnectionId::AnyConnection)->isEnabled()) << "only with the auto poll";
    // The FTP proxy controls are hidden on this page, yet their values have to come back from
    // OnApply as they were stored.
    EXPECT_FALSE(p.Find<QCheckBox>(ConnectionId::UseFtpProxy)->isVisible());
    Click(p.Find<QCheckBox>(ConnectionId::AutoPoll));
    EXPECT_TRUE(p.Find<QCheckBox>(ConnectionId::AnyConnection)->isEnabled());
    // The minutes have no lower limit here: -5 is typed while the field is enabled, and it is
    // still stored after the switch to the direct connection has disabled it.
    TypeInto(p.Find<QLineEdit>(ConnectionId::Minutes), "-5");
    Click(p.Find<QRadioButton>(ConnectionId::Direct));
    for (const int id : {ConnectionId::Connection, ConnectionId::User, ConnectionId::Password, ConnectionId::Minutes,
                         ConnectionId::HangUp, ConnectionId::AutoPoll, ConnectionId::AnyConnection})
        EXPECT_FALSE(p.Find<QWidget>(id)->isEnabled()) << id;
    ASSERT_TRUE(page.OnApply());
    EXPECT_EQ(p.values.connectionKind, 0);
    EXPECT_EQ(p.values.DU_min_triger_when_active, -5);
    // The check box for this value is disabled at the end, because it needs dial-up and the auto
    // poll. Disabling must not clear it, or switching back would lose the setting.
    EXPECT_EQ(p.values.DU_triger_when_any_active, 1);
    EXPECT_EQ(p.values.FTPProxy, "ftp-proxy");
    EXPECT_EQ(p.values.FTPProxyPort, 2121);
    EXPECT_EQ(p.values.UseFTPProxy, 1);
}

using AdvancedPage = OpenPage<Prop_Advanced, AdvancedValues>;

// The values contain the awkward cases on purpose: an internal address outside the choices, a
// pattern with an open bracket that is switched off, and one domain pair to add to and remove
// from. Call it before Open.
void SetAdvanced(AdvancedPage& p)
{
    p.values.LocalAddresses = {"Default", "Automatic", "192.0.2.10"};
    p.values.External_source_IP = "Default";
    p.values.Internal_source_IP = "192.0.2.99";
    p.values.Filter_Recipient_Start = "(unfinished";
    p.values.Enable_Filter_Recipient_Start = 0;
    auto pair = std::make_shared<sExchanged_Domain>();
    pair->OldDomain = "b.example";
    pair->NewDomain = "firma.example";
    p.values.Exchanged_Domains = {pair};
}

TEST(Prop_Advanced, StripTextsFollowTheirChecksAndMustCompileWhenOn)
{
    AdvancedPage p;
    SetAdvanced(p);
    Prop_Advanced& page = p.Open();
    auto* start = p.Find<QLineEdit>(AdvancedId::StartText);
    EXPECT_FALSE(start->isEnabled());
    ASSERT_TRUE(page.OnApply()) << "a text that is off is not checked";
    EXPECT_EQ(p.values.Filter_Recipient_Start, "(unfinished");

    Click(p.Find<QCheckBox>(AdvancedId::StripStart));
    EXPECT_TRUE(start->isEnabled());
    // Ticking the check is enough to make the unchanged text count, so the page now refuses to
    // close with one message. The stored text was never lost, and a pattern that compiles is
    // accepted at once.
    EXPECT_FALSE(page.OnKillActive());
    ASSERT_EQ(p.seams.messages.size(), 1u);
    EXPECT_EQ(p.seams.messages[0].text.rfind("\"(unfinished\" ist kein gültiges Suchmuster: ", 0), 0u)
        << p.seams.messages[0].text;
    TypeInto(start, "^kavrin-");
    EXPECT_TRUE(page.OnApply());
    EXPECT_EQ(p.values.Filter_Recipient_Start, "^kavrin-");
    EXPECT_EQ(p.values.Enable_Filter_Recipient_Start, 1);
}

TEST(Prop_Advanced, TheHeaderChecksMapOneToOneInOrder)
{
    AdvancedPage p;
    SetAdvanced(p);
    // Neighbouring flags get different values, so a check box shifted by one place shows up.
    // Clicking each box then turns its value around, which tests the way back to the values with
    // the opposite pattern.
    for (std::size_t i = 0; i < kHeaderFlagCount; ++i)
        p.values.headerFlags[i] = i % 2;
    Prop_Advanced& page = p.Open();
    for (std::size_t i = 0; i < kHeaderFlagCount; ++i) {
        auto* check = p.Find<QCheckBox>(Prop_Advanced::kHeaderChecks[i].id);
        EXPECT_EQ(check->isChecked(), i % 2 == 1) << i;
        Click(check);
    }
    ASSERT_TRUE(page.OnApply());
    for (std::size_t i = 0; i < kHeaderFlagCount; ++i)
        EXPECT_EQ(p.values.headerFlags[i], i % 2 == 0 ? 1 : 0) << i;
    // Looking up one box by its plain number ties that number to its label, independently of the
    // table used in the loops.
    EXPECT_EQ(p.Find<QCheckBox>(1089)->text(), QStringLiteral("X-MailScanner-To"));
}

TEST(Prop_Advanced, AddressBoxesKeepAStoredAddressAndTakeAChoiceOrATypedOne)
{
    AdvancedPage p;
    SetAdvanced(p);
    Prop_Advanced& page = p.Open();
    auto* external = p.Find<ItemComboBox>(AdvancedId::External);
    auto* internal = p.Find<ItemComboBox>(AdvancedId::Internal);
    EXPECT_EQ(internal->currentText(), QStringLiteral("192.0.2.99"));
    // Three choices and the stored address, which is none of them, make four lines. Applying
    // without a change must write that address back and not one of the choices.
    EXPECT_EQ(internal->count(), 4);
    ASSERT_TRUE(page.OnApply());
    EXPECT_EQ(p.values.Internal_source_IP, "192.0.2.99");
    EXPECT_EQ(p.values.External_source_IP, "Default");

    external->setCurrentIndex(external->findText(QStringLiteral("Automatic")));
    // The typed text matches no line of the box, so the address comes from the text itself; the
    // external box takes its address from the chosen line.
    internal->setEditText(QStringLiteral("10.9.8.7"));
    ASSERT_TRUE(page.OnApply());
    EXPECT_EQ(p.values.External_source_IP, "Automatic");
    EXPECT_EQ(p.values.Internal_source_IP, "10.9.8.7");
}

TEST(Prop_Advanced, PairsAreAddedNormalisedAndRemovedAndAnEmptyDomainIsRefused)
{
    AdvancedPage p;
    SetAdvanced(p);
    // The actions wait in a queue, one for each dialog the page opens: the first click on AddPair
    // runs this one, the second the cancelling one. They have to be queued before the click, which
    // returns only after the dialog is closed.
    p.seams.dialogActions.push_back([](QDialog& dialog) {
        TypeInto(Control<QLineEdit>(&dialog, DomainExchangeId::New), "firma.example");
        test::PressOk(dialog); // no old domain
        // A QDialog has the result Rejected until it is accepted, so this shows that OK did not
        // close it. The "@" typed next becomes empty when normalised and is refused in the same
        // way.
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        TypeInto(Control<QLineEdit>(&dialog, DomainExchangeId::Old), "@");
        test::PressOk(dialog); // nothing left of it
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        TypeInto(Control<QLineEdit>(&dialog, DomainExchangeId::Old), "Name@Alt-Firma.DE");
        TypeInto(Control<QLineEdit>(&dialog, DomainExchangeId::New), "@Firma->Neu.DE");
        test::PressOk(dialog);
    });
    p.seams.dialogActions.push_back([](QDialog& dialog) { test::PressCancel(dialog); });
    p.Open();
    auto* external = p.Find<ItemComboBox>(AdvancedId::External);
    // The choice is not applied yet and the values still hold "Default". Should adding a pair
    // reload the whole page, the box would fall back to that.
    external->setCurrentIndex(external->findText(QStringLiteral("Automatic")));
    Click(p.Find<QPushButton>(AdvancedId::AddPair));
    EXPECT_EQ(external->currentText(), QStringLiteral("Automatic")) << "a new pair leaves the address boxes alone";
    EXPECT_EQ(p.seams.Texts(), (std::vector<std::string>{"Bitte geben Sie den Domainnamen ein, der ersetzt werden soll.",
                                                         "Bitte geben Sie den Domainnamen ein, der ersetzt werden "
                                                         "soll."}));
    // The new pair is in the values right after the dialog, without OnApply. Both sides are
    // normalised: "Name@Alt-Firma.DE" becomes "namealt-firma.de" and "@Firma->Neu.DE" becomes
    // "firmaneu.de".
    ASSERT_EQ(p.values.Exchanged_Domains.size(), 2u);
    EXPECT_EQ(p.values.Exchanged_Domains[1]->OldDomain, "namealt-firma.de");
    EXPECT_EQ(p.values.Exchanged_Domains[1]->NewDomain, "firmaneu.de");
    auto* pairs = p.Find<ItemListBox>(AdvancedId::Pairs);
    EXPECT_EQ(pairs->Lines(), (QStringList{"b.example->firma.example", "namealt-firma.de->firmaneu.de"}));

    Click(p.Find<QPushButton>(AdvancedId::AddPair)); // cancelled
    EXPECT_EQ(p.values.Exchanged_Domains.size(), 2u);

    // Without a selection the button must do nothing, in particular not remove the first or last
    // pair.
    Click(p.Find<QPushButton>(AdvancedId::RemovePair)); // nothing selected
    EXPECT_EQ(p.values.Exchanged_Domains.size(), 2u);
    // Row 0 shows the pair with "b.example". The remaining entry is checked by name, because the
    // size alone would not reveal that the wrong pair had been removed.
    pairs->setCurrentRow(0);
    Click(p.Find<QPushButton>(AdvancedId::RemovePair));
    ASSERT_EQ(p.values.Exchanged_Domains.size(), 1u);
    EXPECT_EQ(p.values.Exchanged_Domains[0]->OldDomain, "namealt-firma.de");
}

} // namespace
} // namespace kavrin::configui
