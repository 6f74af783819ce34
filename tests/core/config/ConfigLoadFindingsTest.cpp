// What a configuration load finds in a registry written by hand: values of
// the wrong type take their defaults and are named once, value names no
// load reads are named once, and nothing that the programs themselves
// write is taken for either.
#include "core/FormatResourceMessage.h"
#include "core/config/Kavrin_Configuration.h"
#include "core/config/ReloadRequest.h"
#include "core/config/StoredValues.h"
#include "core/registry/ccRegistry_Key.h"
#include "platform/registry/Registry.h"
#include "tests/core/config/ConfigTestSupport.h"
#include "tests/platform/RegistryTestFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

using kavrin::test::FakeDialerScope;
using kavrin::test::RegistryTestFolder;
using kavrin::test::StoreNumber;
using kavrin::test::StoreText;

namespace {

// Writes raw bytes below the product key, past the configuration's own save, so a value can have a
// type or width that a save would not give it. The function returns void because ASSERT_TRUE needs
// that; a failed assertion leaves this helper only, and the calling test goes on.
void StoreBinary(const std::string& path, const std::string& name, std::vector<std::uint8_t> bytes)
{
    ccRegistry_Key key(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(key.CreateKey("SOFTWARE\\Kavrin\\" + path));
    ASSERT_TRUE(key.SetValue(ccRegistry_Value(name, std::span<const std::uint8_t>(bytes))));
}

// One account on port 995 and one rule with one condition of type 4, as a
// save leaves them.
Kavrin_Configuration Seeded()
{
    Kavrin_Configuration c;
    auto box = std::make_shared<POP3_IMAP_Properties>();
    box->Server = "pop.example.test";
    // Differs from the default of 110, so a case that expects the default cannot pass on the saved
    // value. Where the text "110" is stored, number and default agree, and just the finding tells
    // which of the two was taken.
    box->Port = 995;
    c.Mailboxes = {box};
    auto rule = std::make_shared<DisRule>();
    auto condition = std::make_shared<DisRuleIF>();
    condition->IFtype = 4;
    rule->IFs = {condition};
    c.Rules = {rule};
    c.Server = "exchange.example.test";
    // Differs from the 512 that the two-byte case expects: its bytes 00 02, lowest first, are
    // 0x0200 = 512.
    c.Max_Logfile_Length = 100;
    return c;
}

// Builds the finding for a value that gives its default. The type is the registry's own number, 1
// for a text, 3 for a binary and 4 for a 32-bit number. What was expected is itself a resource
// text, formatted first and then inserted. An empty text default is shown as a pair of quotes, so
// the caller passes the quotes along.
std::string WrongType(const std::string& path, unsigned type, int expects, const std::string& defaultShown)
{
    return FormatResourceMessage(TextId::RegistryValueWrongType, "SOFTWARE\\Kavrin\\" + path, type,
                                 FormatResourceMessage(expects), defaultShown);
}

// The path ends in the value's name and is inserted as given, so a caller whose name holds line
// breaks must pass them already escaped.
std::string Unknown(const std::string& path)
{
    return FormatResourceMessage(TextId::RegistryValueUnknown, "SOFTWARE\\Kavrin\\" + path);
}

// The type is fixed at 1, the registry's text type, because this finding is for texts that hold a
// plain number. The number shown is the one that the load took.
std::string NumberFromText(const std::string& path, const std::string& number)
{
    return FormatResourceMessage(TextId::RegistryNumberFromText, "SOFTWARE\\Kavrin\\" + path, 1,
                                 FormatResourceMessage(TextId::RegistryExpectsNumber), number);
}

// Differs from WrongType in the wording and in its last argument, which is the choice that keeps
// the mail and not the setting's default. The expected kind is fixed, as the settings with such a
// choice in these cases are numbers.
std::string SafeChoice(const std::string& path, unsigned type, const std::string& taken)
{
    return FormatResourceMessage(TextId::RegistryValueUnreadableSafe, "SOFTWARE\\Kavrin\\" + path, type,
                                 FormatResourceMessage(TextId::RegistryExpectsNumber), taken);
}

} // namespace

// A number written by hand as a text is read as the number it holds; a value
// that cannot be read at all gives its default, or, where the default would
// delete or redirect mail, the choice that keeps it. Each is named once.
TEST(ConfigLoadFindings, AValueOfTheWrongTypeGivesItsNumberItsDefaultOrItsSafeChoiceAndIsNamedOnce)
{
    // Each case spoils one or two values of a saved configuration with store, then states with
    // check what the load makes of them and with findings what it reports. The findings are
    // compared as a whole and in order, so a case with an empty list demands that the load stays
    // silent.
    const struct {
        const char* what;
        std::function<void()> store;
        std::function<void(const Kavrin_Configuration&)> check;
        std::vector<std::string> findings;
    } cases[] = {
        {"a port stored as text",
         [] { StoreText("Kavrin", "POP3\\1", "Port", "110"); },
         [](const Kavrin_Configuration& c) { EXPECT_EQ(c.Mailboxes.at(0)->Port, 110) << "not 3158321"; },
         {NumberFromText("POP3\\1\\Port", "110")}},
        {"the account count stored as text",
         [] { StoreText("Kavrin", "POP3", "nPOP3", "1"); },
         [](const Kavrin_Configuration& c) { EXPECT_EQ(c.Mailboxes.size(), 1u) << "not 49 accounts"; },
         {NumberFromText("POP3\\nPOP3", "1")}},
        {"a negative number stored as text",
         [] { StoreText("Kavrin", "Connection", "DU_min_triger_when_active", "-5"); },
         [](const Kavrin_Configuration& c) { EXPECT_EQ(c.DU_min_triger_when_active, -5); },
         {NumberFromText("Connection\\DU_min_triger_when_active", "-5")}},
        {"a port stored as a text that is no plain number",
         [] { StoreText("Kavrin", "POP3\\1", "Port", "0x6E"); },
         [](const Kavrin_Configuration& c) { EXPECT_EQ(c.Mailboxes.at(0)->Port, 110); },
         {WrongType("POP3\\1\\Port", 1, TextId::RegistryExpectsNumber, "110")}},
        {"a number beyond 32 bits stored as text",
         [] { StoreText("Kavrin", "SMTP", "Port", "4294967296"); },
         [](const Kavrin_Configuration& c) { EXPECT_EQ(c.Port, 25); },
         {WrongType("SMTP\\Port", 1, TextId::RegistryExpectsNumber, "25")}},
        {"a host name stored as a number",
         [] { StoreNumber("Kavrin", "SMTP", "Server", 7); },
         [](const Kavrin_Configuration& c) { EXPECT_EQ(c.Server, ""); },
         {WrongType("SMTP\\Server", 4, TextId::RegistryExpectsText, "\"\"")}},
        {"a flag stored as eight bytes",
         [] { StoreBinary("Spam", "Enable_Antispam", {0, 0, 0, 0, 0, 0, 0, 0}); },
         [](const Kavrin_Configuration& c) { EXPECT_TRUE(c.Enable_Antispam); },
         {WrongType("Spam\\Enable_Antispam", 3, TextId::RegistryExpectsNumber, "1")}},
        {"a condition's type stored as text",
         [] { StoreText("Kavrin", "Rules\\1\\1", "IFtype", "3"); },
         [](const Kavrin_Configuration& c) { EXPECT_EQ(c.Rules.at(0)->IFs.at(0)->IFtype, 3); },
         {NumberFromText("Rules\\1\\1\\IFtype", "3")}},
        // The older layout still loads once, from a product key of its own.
        {"a number stored as text in a registry that is migrated",
         [] {
             // Version 0 sends the load through the migration. The text port must come out of it
             // as 2525 and be named once, not once for the old layout and again for the new one.
             StoreNumber("Kavrin", "General", "FormatVersion", 0);
             StoreText("Kavrin", "SMTP", "Port", "2525");
         },
         [](const Kavrin_Configuration& c) { EXPECT_EQ(c.Port, 2525); },
         {NumberFromText("SMTP\\Port", "2525")}},
        // The registry classes store small numbers as short binaries.
        {"a number stored as a two-byte binary",
         [] { StoreBinary("General", "Max_Logfile_Length", {0x00, 0x02}); },
         [](const Kavrin_Configuration& c) { EXPECT_EQ(c.Max_Logfile_Length, 512); },
         {}},
        // Defaults that would let mail go are never what an unreadable value gives.
        {"the keep mode stored as a word",
         [] { StoreText("Kavrin", "POP3\\1", "Leave_Mail_on_Host", "ja"); },
         [](const Kavrin_Configuration& c) { EXPECT_EQ(c.Mailboxes.at(0)->Leave_Mail_on_Host, 1) << "not deleted"; },
         {SafeChoice("POP3\\1\\Leave_Mail_on_Host", 1, "1")}},
        {"the keep mode stored as an empty text",
         [] { StoreText("Kavrin", "POP3\\1", "Leave_Mail_on_Host", ""); },
         [](const Kavrin_Configuration& c) { EXPECT_EQ(c.Mailboxes.at(0)->Leave_Mail_on_Host, 1); },
         {SafeChoice("POP3\\1\\Leave_Mail_on_Host", 1, "1")}},
        {"the days to keep stored as a word",
         [] { StoreText("Kavrin", "POP3\\1", "Leave_Mail_on_Host_days", "dreissig"); },
         [](const Kavrin_Configuration& c) { EXPECT_EQ(c.Mailboxes.at(0)->Leave_Mail_on_Host_days, 2147483647); },
         {SafeChoice("POP3\\1\\Leave_Mail_on_Host_days", 1, "2147483647")}},
        {"the mailbox kind stored as eight bytes",
         [] { StoreBinary("POP3\\1", "Distribute", {0, 0, 0, 0, 0, 0, 0, 0}); },
         [](const Kavrin_Configuration& c) { EXPECT_EQ(c.Mailboxes.at(0)->Distribute, 1); },
         {SafeChoice("POP3\\1\\Distribute", 3, "1")}},
        {"the reactions to refusals stored as words",
         [] {
             StoreText("Kavrin", "SMTP", "React_on_Exchange_Err1", "umleiten");
             StoreText("Kavrin", "SMTP", "React_on_Exchange_Err2", "badmail");
         },
         [](const Kavrin_Configuration& c) {
             // Neither 0 is the default: a load from an empty registry gives 3 and 2 for these two
             // settings. A load that fell back to its defaults would therefore fail here.
             EXPECT_EQ(c.React_on_Exchange_Err1, 0);
             EXPECT_EQ(c.React_on_Exchange_Err2, 0);
         },
         {SafeChoice("SMTP\\React_on_Exchange_Err1", 1, "0"), SafeChoice("SMTP\\React_on_Exchange_Err2", 1, "0")}},
        {"a rule's action and connective stored as words",
         [] {
             // THEN is stored first, yet the expected findings name connected_by first: they
             // follow the order in which the load reports, not the order of storing.
             StoreText("Kavrin", "Rules\\1", "THEN", "loeschen");
             StoreText("Kavrin", "Rules\\1", "connected_by", "oder");
         },
         [](const Kavrin_Configuration& c) {
             EXPECT_EQ(c.Rules.at(0)->THEN, -1) << "a rule that does nothing";
             EXPECT_EQ(c.Rules.at(0)->connected_by, 1);
         },
         {SafeChoice("Rules\\1\\connected_by", 1, "1"), SafeChoice("Rules\\1\\THEN", 1, "-1")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared before the save, so that the save and the load work on the test's folder. Each
        // case gets a fresh one, and no spoiled value reaches the next case.
        RegistryTestFolder reg;
        FakeDialerScope dialer;
        // The save comes first, since a later one would write good values over those that the case
        // spoils.
        ASSERT_TRUE(Seeded().SaveToRegistry());
        c.store();
        Kavrin_Configuration loaded;
        loaded.LoadFromRegistry();
        c.check(loaded);
        // Comparing the whole list also catches a value that is named twice and findings about
        // values that the case did not touch.
        EXPECT_EQ(loaded.RegistryLoadFindings, c.findings);
    }
}

// A list count far beyond the entries stored for the list reads no more
// than a few made-up entries and is named once: a text "110" stored as a
// count (read as 3158321) made up millions of entries, and a large count
// of a list of subkeys created each missing one.
TEST(ConfigLoadFindings, AListCountFarBeyondItsStoredEntriesIsBoundedAndNamedOnce)
{
    // The number of entries that a load may read past those stored. The test takes it from the
    // code, so a changed bound needs no change here.
    constexpr std::size_t kAhead = kavrin::config::StoredValues::kCountAheadOfStored;
    // Builds the expected finding: the path, the count as read, the entries really stored and the
    // bound that the load keeps to, which is stored + kAhead. The empty capture list is enough
    // because kAhead is a constant expression.
    const auto beyond = [](const std::string& path, unsigned count, unsigned stored) {
        return FormatResourceMessage(TextId::RegistryCountBeyondStored, "SOFTWARE\\Kavrin\\" + path, count, stored,
                                     static_cast<unsigned>(stored + kAhead));
    };
    // The three characters are 0x31, 0x31 and 0x30. Taken as a number with the lowest byte first
    // they make 0x303131 = 3158321.
    const std::vector<std::uint8_t> text110 = {'1', '1', '0'}; // 3158321
    const struct {
        const char* what;
        std::function<void()> store;
        std::function<std::size_t(const Kavrin_Configuration&)> size;
        // How many entries the seeded configuration really has in the list: two for the blocklist,
        // one for each of the others.
        std::size_t stored;
        std::string finding;
    } cases[] = {
        {"the blocklist count a text \"110\"", [&] { StoreBinary("Spam", "nServers", text110); },
         [](const Kavrin_Configuration& c) { return c.Spamservers.size(); }, 2, beyond("Spam\\nServers", 3158321, 2)},
        {"a word list's count a text \"110\"", [&] { StoreBinary("Whitelist\\Sender", "nEntries", text110); },
         [](const Kavrin_Configuration& c) { return c.Whitelist.Sender.size(); }, 1,
         beyond("Whitelist\\Sender\\nEntries", 3158321, 1)},
        {"the accepted domains' count too large", [] { StoreNumber("Kavrin", "SMTP\\Domains", "nDomains", 100000000); },
         [](const Kavrin_Configuration& c) { return c.Domains.size(); }, 1,
         beyond("SMTP\\Domains\\nDomains", 100000000, 1)},
        {"the domain pairs' count too large",
         [] { StoreNumber("Kavrin", "Exchanged_Domains", "nDomains", 100000000); },
         [](const Kavrin_Configuration& c) { return c.Exchanged_Domains.size(); }, 1,
         beyond("Exchanged_Domains\\nDomains", 100000000, 1)},
        {"the account count far beyond the stored accounts", [] { StoreNumber("Kavrin", "POP3", "nPOP3", 3000); },
         [](const Kavrin_Configuration& c) { return c.Mailboxes.size(); }, 1, beyond("POP3\\nPOP3", 3000, 1)},
        {"the schedule's count far beyond the stored times",
         [] { StoreNumber("Kavrin", "Schedule", "nSchedule", 3000); },
         [](const Kavrin_Configuration& c) { return c.Schedule.size(); }, 1, beyond("Schedule\\nSchedule", 3000, 1)},
        {"the rule count far beyond the stored rules", [] { StoreNumber("Kavrin", "Rules", "nRules", 3000); },
         [](const Kavrin_Configuration& c) { return c.Rules.size(); }, 1, beyond("Rules\\nRules", 3000, 1)},
        {"a rule's condition count far beyond its stored conditions",
         [] { StoreNumber("Kavrin", "Rules\\1", "nRuleIFs", 3000); },
         [](const Kavrin_Configuration& c) { return c.Rules.at(0)->IFs.size(); }, 1,
         beyond("Rules\\1\\nRuleIFs", 3000, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RegistryTestFolder reg;
        FakeDialerScope dialer;
        // The seed brings one account and one rule with one condition. The lines below add entries
        // to the other lists, so that each count under test has real entries to be measured
        // against.
        Kavrin_Configuration seeded = Seeded();
        // Two zones and not one, so that the blocklist case shows the bound moving with the stored
        // entries: 2 + kAhead here against 1 + kAhead elsewhere.
        for (const char* zone : {"bl.example.test", "zen.example.test"}) {
            auto server = std::make_shared<Spamserver_Properties>();
            server->Name = zone;
            seeded.Spamservers.push_back(server);
        }
        seeded.Whitelist.Sender = {"friend@example.test"};
        seeded.Domains = {"example.test"};
        auto pair = std::make_shared<sExchanged_Domain>();
        pair->OldDomain = "old.example.test";
        pair->NewDomain = "new.example.test";
        seeded.Exchanged_Domains = {pair};
        auto time = std::make_shared<Scheduletime>();
        time->Hour = 6;
        seeded.Schedule = {time};
        ASSERT_TRUE(seeded.SaveToRegistry());
        // Only the count is replaced. The entries saved before it stay as they were, which makes
        // the count too large for them.
        c.store();
        Kavrin_Configuration loaded;
        loaded.LoadFromRegistry();
        // The size has to match exactly. A smaller one would mean that entries were dropped, a
        // larger one that the count was followed beyond the bound.
        EXPECT_EQ(c.size(loaded), c.stored + kAhead);
        // The made-up entries have no stored values, and this single finding also shows that their
        // missing values are not reported one by one.
        EXPECT_EQ(loaded.RegistryLoadFindings, std::vector<std::string>{c.finding});
    }
}

TEST(ConfigLoadFindings, ANameNoLoadReadsIsNamedOnceAsOneLineAndWhatTheProgramsWriteIsNot)
{
    RegistryTestFolder reg;
    FakeDialerScope dialer;
    // Every setting and list, and longer lists saved before, whose items
    // beyond the counts stay behind.
    Kavrin_Configuration longer;
    kavrin::test::PopulateEverything(longer, 1);
    // Three more accounts than the filled list has. The second save writes a smaller count, and
    // the load must not take the accounts left beyond it for unknown names.
    for (int i = 0; i < 3; ++i)
        longer.Mailboxes.push_back(std::make_shared<POP3_IMAP_Properties>());
    ASSERT_TRUE(longer.SaveToRegistry());
    Kavrin_Configuration everything;
    kavrin::test::PopulateEverything(everything);
    // Saved over the longer configuration in the same registry; in a fresh one there would be no
    // leftovers to check.
    ASSERT_TRUE(everything.SaveToRegistry());
    // What the service, the setup and the older layout leave beside them.
    StoreText("Kavrin", "General", "Current_Logfile_Date", "20240603");
    StoreText("Kavrin", "Antivirus", "AV_Current_Version", "1.4.3");
    StoreNumber("Kavrin", "General", "Updated", 1);
    StoreNumber("Kavrin", "Blacklist", "nIFs", 2);
    StoreText("Kavrin", "Globals", "Global_Message_Num", "100");

    Kavrin_Configuration loaded;
    loaded.LoadFromRegistry();
    // The check for silence comes before the unknown names are stored, so a finding here can only
    // stem from what a program writes.
    EXPECT_EQ(loaded.RegistryLoadFindings, std::vector<std::string>{});

    StoreNumber("Kavrin", "SMTP", "Prot", 2525);
    StoreText("Kavrin", "POP3\\1", "Usrname", "joe");
    // The name holds a line break and then words that look like a message of their own. The
    // finding must show the break as the characters \r\n, so that it stays one line where it is
    // printed.
    StoreText("Kavrin", "Advanced", "Odd\r\nWARNUNG: a second line", "x");
    loaded.LoadFromRegistry();
    std::vector<std::string> findings = loaded.RegistryLoadFindings;
    // The test does not rely on the order in which the load meets the names, so both sides are
    // sorted: Advanced, POP3, SMTP.
    std::sort(findings.begin(), findings.end());
    EXPECT_EQ(findings, (std::vector<std::string>{Unknown("Advanced\\Odd\\r\\nWARNUNG: a second line"),
                                                  Unknown("POP3\\1\\Usrname"), Unknown("SMTP\\Prot")}));
}

TEST(ConfigLoadFindings, AFloodOfFindingsIsBounded)
{
    RegistryTestFolder reg;
    FakeDialerScope dialer;
    ASSERT_TRUE(Seeded().SaveToRegistry());
    for (int i = 0; i < 500; ++i)
        StoreText("Kavrin", "SMTP", "junk" + std::to_string(i), "x");
    Kavrin_Configuration loaded;
    loaded.LoadFromRegistry();
    // 500 unknown names give 50 findings and one closing line that says the rest was cut. ASSERT
    // is needed because back() on an empty list is undefined.
    ASSERT_EQ(loaded.RegistryLoadFindings.size(), 51u);
    EXPECT_EQ(loaded.RegistryLoadFindings.back(), FormatResourceMessage(TextId::RegistryFindingsCut));
}

// A registry the service may only read: the reload still loads, and its
// findings say why every minute will load again.
TEST(ConfigLoadFindings, AReloadRequestThatCannotBeAnsweredIsSaid)
{
    RegistryTestFolder reg;
    FakeDialerScope dialer;
    ASSERT_TRUE(Seeded().SaveToRegistry());
    // This value is the request to reload. Answering it means writing to the registry, which the
    // next step makes impossible.
    StoreNumber("Kavrin", "General", "Updated", 1);
    ASSERT_TRUE(reg.ReopenReadOnly());
    Kavrin_Configuration config;
    // The call must still return true and fill the configuration, even though the request stays in
    // place and will be found again.
    EXPECT_TRUE(kavrin::config::TakeReloadRequest(config));
    EXPECT_EQ(config.Server, "exchange.example.test");
    ASSERT_EQ(config.RegistryLoadFindings.size(), 1u);
    // The reason is the system's and cannot be foretold. Formatted with an empty reason, the text
    // holds an empty pair of parentheses at that place, and only what stands before it is
    // compared.
    const std::string worded = FormatResourceMessage(TextId::ReloadRequestNotAnswered, reg.file(), "");
    EXPECT_TRUE(config.RegistryLoadFindings[0].starts_with(worded.substr(0, worded.find("()"))))
        << config.RegistryLoadFindings[0];
}
