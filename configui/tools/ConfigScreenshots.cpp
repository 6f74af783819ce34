// ConfigScreenshots: renders every page of the configuration sheet and
// every dialog of the configuration and the setup, filled from a sample
// configuration, and the message boxes they show with the longest texts
// they show, to PNG files in the folder given ("ConfigScreenshots FOLDER"),
// for looking at the layout and texts. It runs on Qt's offscreen platform
// unless another is named, and needs no display.
#include "configui/dialogs/Dia_AddDomainExchange.h"
#include "configui/dialogs/Dia_AddDomainExchangeIds.h"
#include "configui/dialogs/Dia_AddTime.h"
#include "configui/dialogs/Dia_AddTimeIds.h"
#include "configui/dialogs/Dia_Add_Multitime.h"
#include "configui/dialogs/Dia_Add_MultitimeIds.h"
#include "configui/dialogs/Dia_Listedit.h"
#include "configui/dialogs/Dia_POP3Setting.h"
#include "configui/dialogs/Dia_Rule.h"
#include "configui/dialogs/Dia_RuleIF.h"
#include "configui/dialogs/OneTextDialogs.h"
#include "configui/dialogs/OneTextDialogsIds.h"
#include "configui/dialogs/WeekdayChecksIds.h"
#include "configui/framework/DesktopProgram.h"
#include "configui/framework/MessageBox.h"
#include "configui/framework/QtText.h"
#include "configui/logic/ConnectionRules.h"
#include "configui/logic/FieldChecks.h"
#include "configui/logic/SheetTransfer.h"
#include "configui/logic/UiTexts.h"
#include "configui/pages/Prop_Send.h"
#include "configui/setup/Dia_Install_or_Remove.h"
#include "configui/sheet/ConfigSheet.h"
#include "core/FormatResourceMessage.h"
#include "core/FormatText.h"
#include "core/config/Kavrin_Configuration.h"
#include "core/config/SettingValues.h"
#include "platform/ProgramOptions.h"
#include "platform/servicectl/ServiceManager.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QTabBar>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

using namespace kavrin::configui;

// The control of a dialog that is named after id.
template <class Widget>
Widget* Control(QWidget& dialog, int id)
{
    // Widgets carry their id in decimal as object name, and findChild also searches nested
    // children. The result is null when no widget has that name or its type differs, so callers
    // must pass an id that exists in the dialog along with the matching widget type.
    return dialog.findChild<Widget*>(QString::number(id));
}

// Messages are printed, dialogs never run: nothing here waits for a person.
class PrintingSeams : public UiSeams {
public:
    // Messages go to stderr, which leaves stdout to the list of the image files written.
    void ShowMessage(QWidget*, const std::string& text, const std::string& caption, MessageIcon) override
    {
        std::fprintf(stderr, "message: %s: %s\n", caption.c_str(), text.c_str());
    }
    std::optional<std::string> ChooseFile(QWidget*, const std::string&, const std::string&, bool) override
    {
        return std::nullopt;
    }
    bool RunDialog(QDialog&) override { return false; }
};

// Builds the data that the pages and dialogs are filled from. main picks entries by position
// (mailbox 1, rule 0, condition 1 of rule 2, spam server 0), so inserting or reordering samples
// changes what the pictures show, and removing some would make those indexes invalid.
Kavrin_Configuration SampleConfiguration()
{
    Kavrin_Configuration c;
    c.Postmaster = "postmaster@firma.example";
    c.Max_Logfile_Length = 500;
    struct Mailbox {
        const char* server;
        const char* user;
        bool ssl;
        bool imap;
    };
    // The first entry names its type because the element type of the list is deduced from it; the
    // bare braces after it are then converted to the same type. The lists of rules, times and
    // domain pairs below work the same way.
    for (const Mailbox& m : {Mailbox{"pop.provider.example", "info", false, false},
                             {"imap.provider.example", "vertrieb", true, true},
                             {"!pop.alt-provider.example", "archiv", true, false}}) {
        auto a = std::make_shared<POP3_IMAP_Properties>();
        a->Server = m.server;
        a->Username = m.user;
        a->SSL = m.ssl;
        a->IMAP_not_POP = m.imap;
        // IMAP is tested first, then SSL: the three samples get 110, 993 and 995 in this order.
        // The one IMAP sample uses SSL, so 993 fits it.
        a->Port = m.imap ? 993 : m.ssl ? 995 : 110;
        c.Mailboxes.push_back(a);
    }
    // Mailbox 1 is the one the mailbox dialog is rendered with, so it gets forwarding and a
    // leave-on-host setting that the other two do without.
    c.Mailboxes[1]->Distribute = 0;
    c.Mailboxes[1]->Forward_all_to = "vertrieb@firma.example";
    c.Mailboxes[1]->Leave_Mail_on_Host = kavrin::kLeaveMailKeepDays;
    c.Domains = {"firma.example", ".firma.test", "alt-firma.example"};
    struct RuleSample {
        const char* name;
        int then;
        const char* target;
        // Each condition is its type, whether it is inverted, and its text, in the order in which
        // the loop below unpacks them.
        std::vector<std::tuple<int, bool, const char*>> conditions;
    };
    for (const RuleSample& r :
         {RuleSample{"Angebote an den Vertrieb", 0, "vertrieb@firma.example",
                     {{2, false, "Angebot"}, {2, false, "Anfrage"}, {1, true, "@firma.example"}}},
          {"Rechnungen kopieren", 1, "buchhaltung@firma.example", {{3, false, "rechnung"}}},
          {"Newsletter löschen", 2, "", {{5, false, "List-Unsubscribe"}, {4, false, "abbestellen"}}}}) {
        auto rule = std::make_shared<DisRule>();
        rule->Name = r.name;
        rule->THEN = r.then;
        rule->THEN_Parameter = r.target;
        // Both values occur in the samples: the first rule has three conditions and gets 1, while
        // the others have one and two and get 0.
        rule->connected_by = r.conditions.size() > 2 ? 1 : 0;
        for (const auto& [type, invert, text] : r.conditions) {
            auto condition = std::make_shared<DisRuleIF>();
            condition->IFtype = type;
            condition->Invert = invert;
            condition->IF_Parameter = text;
            rule->IFs.push_back(condition);
        }
        c.Rules.push_back(rule);
    }
    // This is the condition the RuleIF dialog is opened on, so its size limit is switched on and
    // given a value. It can only be set here, after the loop has created the rules.
    c.Rules[2]->IFs[1]->CheckTextIfSmaller = true;
    c.Rules[2]->IFs[1]->CheckTextIfSmallerThan = 100;
    c.Enable_Antispam = true;
    c.Antispam_Mode = kavrin::kSpamMarkSubject;
    c.Spam_Operator = "spam@firma.example";
    for (const char* zone : {"zen.spamhaus.example", "bl.spamcop.example", "dnsbl.sorbs.example"}) {
        auto server = std::make_shared<Spamserver_Properties>();
        server->Name = zone;
        c.Spamservers.push_back(server);
    }
    c.Whitelist.Sender = {"kunde@partner.example", "@lieferant.example"};
    c.Whitelist.Subject = {"Auftrag"};
    c.Blacklist.Subject = {"Viagra", "Gewinnspiel", "Kredit ohne Schufa", "Rolex"};
    c.Blacklist.Attachementname = {".scr", ".pif"};
    c.Blacklist.Header = {"X-Mailer: Spammer"};
    c.Server = "exchange.firma.example";
    c.Timeout = 300;
    c.React_on_Exchange_Err1 = 3;
    c.React_on_Exchange_Err2 = 2;
    c.React_on_Exchange_Err3 = 0;
    c.Use_Dialup = true;
    c.DU_Connection = "provider";
    c.DU_Username = "kavrin";
    c.DU_Password = "secret";
    c.DU_triger_when_active = true;
    c.DU_min_triger_when_active = 15;
    c.UseHTTPProxy = true;
    c.HTTPProxy = "proxy.firma.example";
    c.HTTPProxyPort = 3128;
    c.Schedule_Mode = kavrin::kScheduleFixedTimes;
    // Day 0 comes twice, at 8:00 and 12:30, so the schedule also has a day with more than one
    // time.
    for (const auto& [day, hour, minute] : {std::tuple{0, 8, 0}, {0, 12, 30}, {2, 8, 0}, {4, 17, 45}, {6, 10, 0}}) {
        auto t = std::make_shared<Scheduletime>();
        t->Weekday = day;
        t->Hour = hour;
        t->Minute = minute;
        c.Schedule.push_back(t);
    }
    c.Virus_Operator = "virus@firma.example";
    c.Enable_Filter_Recipient_Start = true;
    c.Filter_Recipient_Start = "^kavrin-";
    for (const auto& [from, to] : {std::pair{"alt-firma.example", "firma.example"}, {"firma.test", "firma.example"}}) {
        auto d = std::make_shared<sExchanged_Domain>();
        d->OldDomain = from;
        d->NewDomain = to;
        c.Exchanged_Domains.push_back(d);
    }
    // The address list is built from fixed addresses instead of those of the machine the program
    // runs on. The internal source address set below is one of the two.
    c.BuildLocalAddressList({"192.168.10.5", "10.0.0.5"});
    c.External_source_IP = "Default";
    c.Internal_source_IP = "192.168.10.5";
    c.Out_SMTP_enable = true;
    c.Out_SMTP_Server = "smtp.provider.example";
    c.Out_SMTP_Port = 587;
    c.Out_SMTP_needs_Auth = true;
    c.Out_SMTP_Username = "kavrin";
    return c;
}

// Renders one widget to a PNG file named after it and returns false when the file cannot be
// written. The name is taken by value because it is altered here.
bool Save(QWidget& widget, const std::filesystem::path& folder, std::string name)
{
    // The widget is shown and its pending events are handled before the grab, so that the work Qt
    // puts off until a widget is shown, such as layout, is done when the picture is taken.
    widget.show();
    QApplication::processEvents();
    // A slash would be read as a folder that does not exist: "sheet-2-POP3/IMAP" becomes
    // "sheet-2-POP3-IMAP".
    std::replace(name.begin(), name.end(), '/', '-'); // "POP3/IMAP"
    const std::string file = (folder / (name + ".png")).string();
    // The image format follows from the ".png" suffix.
    if (!widget.grab().save(QString::fromStdString(file))) {
        std::fprintf(stderr, "ConfigScreenshots: cannot write %s\n", file.c_str());
        return false;
    }
    std::printf("%s\n", file.c_str());
    // Hidden again so that the windows do not pile up; a sheet that is saved once per tab is
    // simply shown anew by the next call.
    widget.hide();
    return true;
}

void PrintUsage(std::FILE* to) { std::fputs("usage: ConfigScreenshots FOLDER | --help | --version\n", to); }

} // namespace

// Returns 0 when every picture was written, 1 when at least one was not, and 2 when the arguments
// are wrong.
int main(int argc, char** argv)
{
    if (kavrin::AnswerStandardOption(argc, argv, "ConfigScreenshots", PrintUsage))
        return 0;
    if (argc != 2) {
        PrintUsage(stderr);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    // Missing parent folders are created too, and a folder that already exists is no error. Files
    // of the same name in it are overwritten.
    std::filesystem::create_directories(folder);
    // Must happen before the QApplication is constructed, because that is when Qt chooses its
    // platform plugin. A value the user has set is left alone.
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    // Qt's own texts (a box's details button) as the programs show them.
    const DesktopProgram desktop(app);

    // Declared ahead of the sheets and dialogs, which are handed a reference to it and are
    // destroyed before it.
    PrintingSeams seams;
    bool ok = true;
    const Kavrin_Configuration config = SampleConfiguration();
    // The names are the dial-up entries on offer; "provider" is also the connection chosen in the
    // sample. These values serve all the sheets below, so a change made through one sheet would
    // show in the next.
    SheetValues values = CopyIn(config, {"provider", "firma-vpn", "backup-isdn"});
    {
        ConfigSheet sheet(values, SheetOptions{}, seams);
        sheet.show();
        // The pages as a user opens them, one tab after the other: the
        // sheet has its size from the start.
        for (int i = 0; i < sheet.PageCount(); ++i) {
            // Switching to the tab is what gets its page built, since the sheet leaves its pages
            // unbuilt until they are opened.
            sheet.Tabs()->setCurrentIndex(i);
            // The "&=" does not short-circuit, so Save runs even after an earlier failure, and one
            // unwritable file does not cost the remaining pictures. File numbers start at 1: index
            // 0 gives "sheet-1-" and the caption.
            ok &= Save(sheet, folder, "sheet-" + std::to_string(i + 1) + "-" + sheet.Page(i)->Caption());
        }
    }
    {
        // Machines without dial-up: the Connection page says why, the
        // longest reasons too (the administrator's for a remote service).
        const std::pair<const char*, std::string> reasons[] = {
            {"ohne-pppd", DialupMissingText({kavrin::DialupGap::kProgram, "/usr/sbin/pppd"})},
            {"ohne-Verbindungen", DialupMissingText({kavrin::DialupGap::kPhoneBook, "/etc/ppp/peers"})},
            {"Dienst-ohne-Verbindungen", texts::kDialupRemoteNone},
        };
        // The sheet takes the reason in its constructor, so each reason needs a sheet of its own.
        for (const auto& [name, reason] : reasons) {
            SheetOptions options;
            options.dialupMissing = reason;
            ConfigSheet sheet(values, options, seams);
            sheet.show();
            // Index 3 is the Connection page, fourth in ConfigPages, hence the 4 in the file name.
            // Both have to follow when the page order changes.
            sheet.Tabs()->setCurrentIndex(3);
            ok &= Save(sheet, folder, std::string("sheet-4-Verbindung-") + name);
        }
    }
    {
        Prop_Send send(values.send, seams);
        // Prop_Send is not in the page table, so no sheet builds it on opening; without this call
        // there would be no controls to render.
        send.EnsureBuilt();
        // At least 520 wide, with the height left to the hint: a hint of 480x300 becomes 520x300,
        // while 600x300 stays as it is.
        send.resize(send.sizeHint().expandedTo(QSize(520, 0)));
        ok &= Save(send, folder, "page-Ausgehend");
    }
    {
        Dia_POP3Setting dialog(*config.Mailboxes[1], seams);
        ok &= Save(dialog, folder, "dialog-POP3Setting");
    }
    {
        Dia_AddDomain dialog(seams);
        Control<QLineEdit>(dialog, OneTextId::Domain)->setText("firma.example");
        ok &= Save(dialog, folder, "dialog-AddDomain");
    }
    {
        Dia_Rule dialog(*config.Rules[0], seams);
        ok &= Save(dialog, folder, "dialog-Rule");
    }
    {
        Dia_RuleIF dialog(*config.Rules[2]->IFs[1], seams);
        ok &= Save(dialog, folder, "dialog-RuleIF");
    }
    {
        DiaBlocklist dialog(config.Spamservers[0]->Name, seams);
        ok &= Save(dialog, folder, "dialog-Blocklist");
    }
    {
        Dia_Listedit dialog(config.Blacklist.Subject, "Worte im Betreff", seams);
        ok &= Save(dialog, folder, "dialog-Listedit");
    }
    {
        Dia_UniversalAdd dialog(seams);
        Control<QLineEdit>(dialog, OneTextId::Word)->setText("Gewinnspiel");
        ok &= Save(dialog, folder, "dialog-UniversalAdd");
    }
    {
        Dia_AddTime dialog(seams);
        // The time is typed as key events instead of being set as text, so it passes through the
        // field's own input handling just as a user's typing would.
        QTest::keyClicks(Control<QLineEdit>(dialog, AddTimeId::Time), "0800");
        Control<QCheckBox>(dialog, WeekdayId::Monday)->setChecked(true);
        Control<QCheckBox>(dialog, WeekdayId::Wednesday)->setChecked(true);
        ok &= Save(dialog, folder, "dialog-AddTime");
    }
    {
        Dia_Add_Multitime dialog(seams);
        QTest::keyClicks(Control<QLineEdit>(dialog, MultitimeId::Start), "0800");
        QTest::keyClicks(Control<QLineEdit>(dialog, MultitimeId::End), "1800");
        Control<QLineEdit>(dialog, MultitimeId::Step)->setText("30");
        // Adding the day to the id of Monday needs the weekday ids to be consecutive and in
        // weekday order.
        for (int day = 0; day < 5; ++day) // Monday to Friday
            Control<QCheckBox>(dialog, WeekdayId::Monday + day)->setChecked(true);
        ok &= Save(dialog, folder, "dialog-AddMultitime");
    }
    {
        Dia_AddDomainExchange dialog(seams);
        Control<QLineEdit>(dialog, DomainExchangeId::Old)->setText("alt-firma.example");
        Control<QLineEdit>(dialog, DomainExchangeId::New)->setText("firma.example");
        ok &= Save(dialog, folder, "dialog-AddDomainExchange");
    }
    {
        // The dialog needs a manager to refer to, but no button is pressed, so no setup step runs.
        // The empty configure function is allowed, since OnConfigure checks for it.
        kavrin::ServiceManager manager;
        Dia_Install_or_Remove dialog(manager, "/usr/sbin/KavrinSrv", "", {}, seams);
        ok &= Save(dialog, folder, "dialog-Setup");
    }
    // The message boxes, each with the longest text it shows: a file path,
    // what systemctl said, the pattern engine's reason.
    struct Box {
        // The name becomes the file name. The text is complete already, while the caption is a
        // text id that is resolved only when the box is made.
        const char* name;
        std::string text;
        int caption;
        MessageIcon icon;
    };
    // This path and the next only fill the messages; nothing is opened there. The second is long
    // on purpose, to show how a box copes with a wide line that has no spaces.
    const std::string registry = "/var/lib/kavrin/registry.db";
    const std::string wordList = "/home/verwaltung/Dokumente/Kavrin/Spamfilter/Blacklist-Worte-im-Betreff-2024.txt";
    std::string longOutput = "Job for kavrin.service failed because the control process exited with error code.";
    // Together with the first line this makes 41 lines, which shows what a box does with more
    // output than it can comfortably hold.
    for (int line = 1; line <= 40; ++line)
        longOutput += "\nkavrin.service: line " + std::to_string(line) + " of the program's output";
    // The texts come from the same resource ids and formats as the programs' own messages, with
    // sample details filled in. The filter pattern among them leaves its first parenthesis open,
    // so that the check has an error to report; value_or covers the case of no warning with an
    // empty text.
    const Box boxes[] = {
        {"box-registry-unavailable", FormatText(texts::kRegistryUnavailable, registry), TextId::ErrorCaption,
         MessageIcon::Error},
        {"box-registry-not-saved", FormatText(texts::kRegistryNotSaved, registry), TextId::ErrorCaption,
         MessageIcon::Error},
        {"box-postmaster-incomplete", FormatResourceMessage(TextId::AdminPostmasterIncomplete),
         TextId::AdminConfigurationIncomplete, MessageIcon::Warning},
        {"box-service-manager", FormatResourceMessage(TextId::ServiceManagerOpenFailed) +
             FormatResourceMessage(TextId::ServiceManagerSaid, "systemctl show --property=Version --value",
                                   "Failed to connect to bus: No medium found"),
         TextId::ErrorCaption, MessageIcon::Error},
        {"box-service-create", FormatResourceMessage(TextId::ServiceCreateFailed) +
             "/etc/systemd/system/kavrin.service: Permission denied", TextId::ErrorCaption, MessageIcon::Error},
        {"box-service-open", FormatResourceMessage(TextId::ServiceOpenFailed) +
             FormatText(texts::kUnitNotInstalled, kavrin::ServiceManager::kUnitName), TextId::ErrorCaption,
         MessageIcon::Error},
        {"box-service-remove", FormatResourceMessage(TextId::ServiceRemoveFailed) +
             FormatResourceMessage(TextId::ServiceManagerSaid, "systemctl disable kavrin.service",
                                   "Failed to disable unit: Access denied\nSee system logs and 'systemctl status "
                                   "kavrin.service' for details."),
         TextId::ErrorCaption, MessageIcon::Error},
        {"box-service-long-output", FormatResourceMessage(TextId::ServiceCreateFailed) + longOutput,
         TextId::ErrorCaption, MessageIcon::Error},
        {"box-service-started", FormatResourceMessage(TextId::ServiceStartSucceeded), TextId::ActionSucceeded,
         MessageIcon::Information},
        {"box-wordlist-unreadable", FormatText(texts::kFileUnreadable, wordList, "Permission denied"),
         TextId::ErrorCaption, MessageIcon::Error},
        {"box-wordlist-not-written", FormatText(texts::kFileNotWritten, wordList, "No space left on device"),
         TextId::ErrorCaption, MessageIcon::Error},
        {"box-field-range", RangeWarning(1, 65535), TextId::ConfigurationTitle, MessageIcon::Warning},
        {"box-field-pattern",
         FilterPatternWarning("^(kavrin-|mailgate-|extern-(vertrieb|einkauf|buchhaltung)-.*").value_or(""),
         TextId::ConfigurationTitle, MessageIcon::Warning},
        {"box-rule-name", FormatResourceMessage(TextId::RuleNameTooShort), TextId::ErrorCaption,
         MessageIcon::Warning},
        {"box-rule-address", texts::kRuleAddressMissing, TextId::ErrorCaption, MessageIcon::Warning},
        {"box-condition-text", texts::kConditionTextMissing, TextId::ConfigurationTitle, MessageIcon::Warning},
        {"box-mailbox-password", texts::kPasswordMissing, TextId::ConfigurationTitle, MessageIcon::Warning},
        {"box-domain-missing", texts::kDomainMissing, TextId::ConfigurationTitle, MessageIcon::Warning},
        {"box-wordlist-not-text", FormatText(texts::kNotATextFile, wordList, 3), TextId::ErrorCaption,
         MessageIcon::Error},
    };
    for (const Box& box : boxes) {
        // The box is made without a parent and is never executed: Save shows and grabs it like any
        // other widget, so no one has to close it.
        const auto shown = MakeMessageBox(nullptr, box.text, FormatResourceMessage(box.caption), box.icon);
        ok &= Save(*shown, folder, box.name);
    }
    return ok ? 0 : 1;
}
