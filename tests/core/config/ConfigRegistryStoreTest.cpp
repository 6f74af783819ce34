// The registry store: migration of older layouts, load defaults and the
// quirks that stored registries rely on, default zones, phone book.
#include "core/config/EventWarningSink.h"
#include "core/config/Kavrin_Configuration.h"
#include "tests/core/config/ConfigTestSupport.h"
#include "platform/registry/Registry.h"
#include "tests/platform/RegistryTestFolder.h"

#include <fstream>
#include <functional>

#include <gtest/gtest.h>

using kavrin::test::FakeDialerScope;
using kavrin::test::KeyExists;
using kavrin::test::ReadNumber;
using kavrin::test::ReadText;
using kavrin::test::RegistryTestFolder;
using kavrin::test::StoreNumber;
using kavrin::test::StoreText;

namespace {

// Zones() is compared with this as a whole vector, so the order counts as well as the names. The
// seventh entry is the one a save stores under the value name "6".
const std::vector<std::string> kDefaultZones = {
    "zen.spamhaus.org", "bl.spamcop.net",      "b.barracudacentral.org", "psbl.surriel.com",
    "bl.mailspike.net", "ix.dnsbl.manitu.net", "dnsbl-1.uceprotect.net",
};

// Flattens the zone objects to their names in list order, so one comparison checks content, order
// and number at once.
std::vector<std::string> Zones(const Kavrin_Configuration& c)
{
    std::vector<std::string> names;
    for (const auto& z : c.Spamservers)
        names.push_back(z->Name);
    return names;
}

// Writes the count and, for each account, nothing but its server. Subkeys are numbered from 1, so
// a count of 3 fills POP3\1 to POP3\3, and every other field of a loaded account comes from the
// load's defaults.
void StoreAccounts(const std::string& product, int count, const std::string& server)
{
    StoreNumber(product, "POP3", "nPOP3", static_cast<std::uint32_t>(count));
    for (int i = 1; i <= count; ++i)
        StoreText(product, "POP3\\" + std::to_string(i), "Server", server);
}

} // namespace

// Walks through the migration on a registry that holds just the reload signal: backups of both
// products appear, the format marker is set, and the default zones end up under both product keys.
TEST(ConfigRegistryStore, FirstLoadOfAnEmptyRegistryMigratesOnce)
{
    RegistryTestFolder reg;
    FakeDialerScope dialer;
    // Set before the load so that the check further down can tell an untouched signal from one the
    // load has cleared.
    StoreNumber("Kavrin", "General", "Updated", 1);
    Kavrin_Configuration c;
    c.LoadFromRegistry();

    for (const char* key : {"SOFTWARE\\Kavrin PRO", "SOFTWARE\\Kavrin PRO OLD BACKUP", "SOFTWARE\\Kavrin OLD BACKUP"})
        EXPECT_TRUE(KeyExists(key)) << key;
    EXPECT_EQ(ReadNumber("Kavrin", "General", "FormatVersion"), 1u);
    EXPECT_EQ(ReadNumber("Kavrin", "General", "Updated"), 1u) << "the reload request is the service's to answer";
    for (const char* product : {"Kavrin", "Kavrin PRO"}) {
        EXPECT_EQ(ReadNumber(product, "Spam", "nServers"), 7u) << product;
        EXPECT_EQ(ReadNumber(product, "Spam", "Default_Spamservers_already_set"), 1u) << product;
        // Zones are numbered from 0, unlike accounts, so "6" names the seventh and last default
        // zone.
        EXPECT_EQ(ReadText(product, "Spam", "6"), "dnsbl-1.uceprotect.net") << product;
    }
    EXPECT_EQ(Zones(c), kDefaultZones);
    // The whitelist entry installed with the zones lives in memory until the
    // next save: the backup's load saved it, the final load of the plain key
    // (whose zones were installed by then) does not add it again.
    EXPECT_EQ(ReadText("Kavrin OLD BACKUP", "Whitelist\\Sender", "1"), "@example.invalid");
    EXPECT_TRUE(c.Whitelist.Sender.empty());
    EXPECT_EQ(c.Server, "");

    // The next load does not migrate again: a change in "Kavrin PRO" is ignored.
    StoreAccounts("Kavrin PRO", 5, "pro.example");
    // Five accounts against none would win a migration, so an empty mailbox list shows that no
    // second comparison of the two products took place.
    c.LoadFromRegistry();
    EXPECT_TRUE(c.Mailboxes.empty());
}

// The product with more mailboxes wins; the number of word-list entries is looked at when the
// mailboxes are level, and a full tie goes to the plain key.
TEST(ConfigRegistryStore, MigrationTakesTheFullerProductKey)
{
    // In the first row 3 mailboxes meet 3, so 5 entries beat 2 and the PRO key wins. In the third
    // row 3 mailboxes beat 2, although the entries stand at 9 to 0 the other way.
    const struct {
        int plainBoxes, proBoxes, plainIfs, proIfs;
        const char* winner;
    } cases[] = {
        {3, 3, 2, 5, "pro.example"},
        {3, 3, 5, 5, "plain.example"},
        {2, 3, 9, 0, "pro.example"},
        {4, 3, 0, 9, "plain.example"},
    };
    for (const auto& cs : cases) {
        // Each case needs its own registry: the format marker left by one load would keep the next
        // case from migrating.
        RegistryTestFolder reg;
        FakeDialerScope dialer;
        StoreAccounts("Kavrin", cs.plainBoxes, "plain.example");
        StoreAccounts("Kavrin PRO", cs.proBoxes, "pro.example");
        // Just the counts are stored, without any entries below them; they are enough to decide
        // the comparison.
        StoreNumber("Kavrin", "Blacklist", "nIFs", static_cast<std::uint32_t>(cs.plainIfs));
        StoreNumber("Kavrin PRO", "Blacklist", "nIFs", static_cast<std::uint32_t>(cs.proIfs));
        Kavrin_Configuration c;
        c.LoadFromRegistry();
        // Stops the test here when nothing was loaded, because the next line reads element 0.
        ASSERT_FALSE(c.Mailboxes.empty());
        EXPECT_EQ(c.Mailboxes[0]->Server, cs.winner);
        EXPECT_EQ(ReadText("Kavrin", "POP3\\1", "Server"), cs.winner); // saved under the plain key
        // The backups hold what each product had before the migration, so the losing accounts can
        // still be found there.
        EXPECT_EQ(ReadText("Kavrin OLD BACKUP", "POP3\\1", "Server"), "plain.example");
        EXPECT_EQ(ReadText("Kavrin PRO OLD BACKUP", "POP3\\1", "Server"), "pro.example");
    }
}

// Stores counts that promise more than is there, empty texts and odd numbers, then pins down what
// the load makes of each.
TEST(ConfigRegistryStore, LoadQuirksThatStoredRegistriesRelyOn)
{
    RegistryTestFolder reg;
    FakeDialerScope dialer;
    StoreAccounts("Kavrin", 3, "pop.example");
    // Must follow StoreAccounts, which wrote 3 here. Account 4 is now counted but has no subkey,
    // so it is built from defaults alone.
    StoreNumber("Kavrin", "POP3", "nPOP3", 4);
    StoreText("Kavrin", "POP3\\1", "Username", "joe");
    StoreNumber("Kavrin", "Connection", "DU_min_triger_when_active", 0);
    StoreText("Kavrin", "Advanced", "External_source_IP", "");
    StoreText("Kavrin", "Advanced", "Internal_source_IP", "10.0.0.9");
    // Two zones are announced but just the value "0" exists; the second one loads under the name
    // "error" and is not skipped.
    StoreNumber("Kavrin", "Spam", "nServers", 2);
    StoreText("Kavrin", "Spam", "0", "zone.example");
    // Neither operator address is stored, so both are expected to take over this one.
    StoreText("Kavrin", "SMTP", "Postmaster", "pm@example.org");
    // One of the two counted domains is missing. The stored one is lowered to "example.org", and
    // the missing one becomes an empty text, not "error" as with the zones.
    StoreNumber("Kavrin", "SMTP\\Domains", "nDomains", 2);
    StoreText("Kavrin", "SMTP\\Domains", "1", "Example.ORG");
    StoreNumber("Kavrin", "Exchanged_Domains", "nDomains", 1);
    StoreNumber("Kavrin", "Antivirus", "Last_Update", 0xFFFFFFFFu);

    Kavrin_Configuration c;
    c.LoadFromRegistryKey("Kavrin");
    ASSERT_EQ(c.Mailboxes.size(), 4u);
    EXPECT_EQ(c.Mailboxes[0]->Displayname, "joe/pop.example");
    // With neither user name nor server, the display name shrinks to the bare separator: "joe" and
    // "pop.example" give "joe/pop.example", two empty texts give "/".
    const POP3_IMAP_Properties& fourth = *c.Mailboxes[3];
    EXPECT_EQ(fourth.Displayname, "/");
    EXPECT_EQ(fourth.Distribute, 0);
    EXPECT_EQ(fourth.Leave_Mail_on_Host_days, 0);
    EXPECT_EQ(fourth.Port, 110);
    EXPECT_EQ(fourth.Timeout, 180);
    // The stored 0 comes back as 1. The second load below shows that this is no general lower
    // bound, since -5 passes unchanged.
    EXPECT_EQ(c.DU_min_triger_when_active, 1);
    EXPECT_EQ(c.External_source_IP, "Default");
    EXPECT_EQ(c.Internal_source_IP, "10.0.0.9");
    EXPECT_EQ(Zones(c), (std::vector<std::string>{"zone.example", "error"}));
    EXPECT_EQ(c.Virus_Operator, "pm@example.org");
    EXPECT_EQ(c.Spam_Operator, "pm@example.org");
    EXPECT_EQ(c.Domains, (std::vector<std::string>{"example.org", ""}));
    ASSERT_EQ(c.Exchanged_Domains.size(), 1u);
    EXPECT_EQ(c.Exchanged_Domains[0]->OldDomain, "error");
    EXPECT_EQ(c.Last_Update, -1); // stored in 32 bits, read signed
    EXPECT_TRUE(c.Whitelist.Sender.empty()); // zones present: no default entry

    // The cast stores -5 as 4294967291; reading the 32 bits as signed gives -5 again.
    StoreNumber("Kavrin", "Connection", "DU_min_triger_when_active", static_cast<std::uint32_t>(-5));
    c.LoadFromRegistryKey("Kavrin");
    EXPECT_EQ(c.DU_min_triger_when_active, -5);
}

// After a save with fewer mailboxes, the surplus subkey stays in the registry and the stored count
// alone keeps it from being loaded.
TEST(ConfigRegistryStore, SavesNeverDeleteAndCountsDecide)
{
    RegistryTestFolder reg;
    FakeDialerScope dialer;
    Kavrin_Configuration c;
    for (int i = 0; i < 3; ++i)
        c.Mailboxes.push_back(std::make_shared<POP3_IMAP_Properties>());
    ASSERT_TRUE(c.SaveToRegistryKey("Kavrin"));
    // The second save writes two accounts and leaves POP3\3 from the first one in place, so the
    // later load must stop at 2 although three subkeys exist.
    c.Mailboxes.pop_back();
    ASSERT_TRUE(c.SaveToRegistryKey("Kavrin"));
    EXPECT_TRUE(KeyExists("SOFTWARE\\Kavrin\\POP3\\3"));
    c.LoadFromRegistryKey("Kavrin");
    EXPECT_EQ(c.Mailboxes.size(), 2u);
    // This marker tells a load which word-list layout it is facing; without it the numbered
    // subkeys of the older layout are read.
    EXPECT_EQ(ReadNumber("Kavrin", "Whitelist", "newFormat"), 1u);
    EXPECT_EQ(ReadNumber("Kavrin", "General", "Registry_Updated"), 1u);
    EXPECT_EQ(ReadNumber("Kavrin", "Antivirus", "AV_Warn_Sender"), 0u);
    EXPECT_EQ(ReadNumber("Kavrin", "Spam", "Spam_ReplySender"), 0u);
}

// A user who removes all zones must not get them back: once the defaults have been installed, an
// empty list is taken as a choice and not as a first start.
TEST(ConfigRegistryStore, RemovedZonesStayRemoved)
{
    RegistryTestFolder reg;
    FakeDialerScope dialer;
    Kavrin_Configuration c;
    c.LoadFromRegistryKey("Kavrin");
    EXPECT_EQ(c.Spamservers.size(), 7u);
    // The whitelist entry arrives together with the default zones, so it has to be cleared and
    // checked along with them.
    EXPECT_EQ(c.Whitelist.Sender, std::vector<std::string>{"@example.invalid"});
    c.ClearSpamservers();
    c.ClearWhitelist();
    ASSERT_TRUE(c.SaveToRegistryKey("Kavrin"));
    c.LoadFromRegistryKey("Kavrin");
    EXPECT_TRUE(c.Spamservers.empty());
    EXPECT_TRUE(c.Whitelist.Sender.empty());
}

// In the older layout each entry has a numbered subkey with a type and a text. The load sorts the
// entries into the separate lists by type, and the next save writes those lists in the newer
// layout.
TEST(ConfigRegistryStore, OlderWordListLayoutIsReadAndRewritten)
{
    RegistryTestFolder reg;
    FakeDialerScope dialer;
    StoreNumber("Kavrin", "Spam", "Default_Spamservers_already_set", 1);
    // One more than the seven entries stored below, to show what a missing entry turns into.
    StoreNumber("Kavrin", "Blacklist", "nIFs", 8);
    const char* words[] = {"rcpt", "from", "subj", "file", "body", "head", "dropped"};
    // Types 0 to 5 select recipient, sender, subject, attachment name, text and header. Type 9
    // belongs to no list, so its entry disappears on loading.
    const int types[] = {0, 1, 2, 3, 4, 5, 9};
    for (int i = 0; i < 7; ++i) {
        const std::string key = "Blacklist\\" + std::to_string(i + 1);
        StoreNumber("Kavrin", key, "IFtype", static_cast<std::uint32_t>(types[i]));
        StoreText("Kavrin", key, "IF_Parameter", words[i]);
    }
    Kavrin_Configuration c;
    c.LoadFromRegistryKey("Kavrin");
    // The missing eighth entry reads as type 0 with the text "unknown" and therefore lands behind
    // "rcpt" in the recipient list.
    EXPECT_EQ(c.Blacklist.Recipient, (std::vector<std::string>{"rcpt", "unknown"}));
    EXPECT_EQ(c.Blacklist.Sender, std::vector<std::string>{"from"});
    EXPECT_EQ(c.Blacklist.Subject, std::vector<std::string>{"subj"});
    EXPECT_EQ(c.Blacklist.Attachementname, std::vector<std::string>{"file"});
    EXPECT_EQ(c.Blacklist.Text, std::vector<std::string>{"body"});
    EXPECT_EQ(c.Blacklist.Header, std::vector<std::string>{"head"});

    ASSERT_TRUE(c.SaveToRegistryKey("Kavrin"));
    EXPECT_EQ(ReadNumber("Kavrin", "Blacklist", "newFormat"), 1u);
    EXPECT_TRUE(KeyExists("SOFTWARE\\Kavrin\\Blacklist\\1")); // stays behind, unread
    // A new object has nothing left over from the first load, so equal lists prove that the
    // rewritten layout carries everything.
    Kavrin_Configuration again;
    again.LoadFromRegistryKey("Kavrin");
    EXPECT_TRUE(again.Blacklist == c.Blacklist);
}

// A host without a phone book lists no entries, without a warning on each
// load: the dialogs say what is missing, the cycle when it is to dial.
TEST(ConfigRegistryStore, PhoneBookEntriesAndAMissingPhoneBookLoadsWithoutWarning)
{
    RegistryTestFolder reg;
    FakeDialerScope scope;
    std::vector<std::string> warnings;
    // The sink keeps a reference to the local vector, so it has to be removed before the test
    // returns.
    kavrin::SetEventWarningSink([&](const std::string& text) { warnings.push_back(text); });
    StoreNumber("Kavrin", "Advanced", "Enable_Eventlog", 1);

    scope.dialer().entries = {"provider", "backup"};
    Kavrin_Configuration c;
    c.LoadFromRegistry();
    EXPECT_EQ(c.RasEntries, scope.dialer().entries);

    // From here the fake reports no phone book at all, which differs from a phone book without
    // entries. The same configuration object is loaded again, so the two earlier names must
    // vanish.
    scope.dialer().available = false;
    c.LoadFromRegistry();
    EXPECT_TRUE(c.RasEntries.empty());
    // The message is built only when the check fails, and then the vector has a first element to
    // show.
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    // The checks above do not end the test when they fail, so this line is reached and the sink
    // never outlives the vector.
    kavrin::SetEventWarningSink(nullptr);
}

// The address list starts with two fixed words, followed by the host's own addresses. The first of
// those, at index 2, becomes the address in use for both directions.
TEST(ConfigRegistryStore, LoadSeedsInUseAddressesFromTheHost)
{
    RegistryTestFolder reg;
    FakeDialerScope dialer;
    Kavrin_Configuration c;
    // A leftover value that the load has to replace, not keep.
    c.ExternalAddressInUse = "stale";
    c.LoadFromRegistryKey("Kavrin");
    ASSERT_GE(c.LocalAddresses.size(), 2u);
    EXPECT_EQ(c.LocalAddresses[0], "Default");
    EXPECT_EQ(c.LocalAddresses[1], "Automatic");
    // A host may report no address of its own; then just the two words are listed and there is
    // nothing to compare with.
    if (c.LocalAddresses.size() > 2) {
        EXPECT_EQ(c.ExternalAddressInUse, c.LocalAddresses[2]);
        EXPECT_EQ(c.InternalAddressInUse, c.LocalAddresses[2]);
    }
}

TEST(ConfigRegistryStore, AKeyThatCannotBeOpenedIsReportedWithItsReason)
{
    RegistryTestFolder reg;
    FakeDialerScope dialer;
    // A registry file in a folder that does not exist: no key can be opened.
    kavrin::SetRegistryPath((reg.folder() / "missing" / "registry.db").string());
    Kavrin_Configuration c;
    // Capturing has to start before the load, which is when the message is printed.
    testing::internal::CaptureStderr();
    c.LoadFromRegistryKey("Kavrin");
    const std::string reported = testing::internal::GetCapturedStderr();
    // Searches for one line instead of comparing the whole output, since other keys may be
    // reported as well.
    EXPECT_NE(reported.find("registry: key SOFTWARE\\Kavrin\\SMTP cannot be opened (error 1117): its values read as "
                            "their defaults and are not written\n"),
              std::string::npos)
        << reported;
    EXPECT_EQ(c.Port, 25) << "the defaults still apply";
}

namespace {

// Deletes every value below the key, keeping the keys.
void DropValues(HKEY parent, const std::string& path)
{
    HKEY key;
    // A key that does not exist has nothing to drop, so the caller need not check first.
    if (kavrin::RegistryOpenKey(parent, path, key) != kavrin::registry_error::Success)
        return;
    // The names are collected before the first deletion, so removing values cannot disturb the
    // enumeration.
    std::vector<kavrin::RegistryValueData> values;
    (void)kavrin::RegistryEnumValues(key, values);
    for (const auto& value : values)
        (void)kavrin::RegistryDeleteValue(key, value.name);
    std::vector<std::string> subkeys;
    (void)kavrin::RegistryEnumKeys(key, subkeys);
    // Each subkey is opened relative to its parent, so the bare name is enough at every depth.
    for (const auto& subkey : subkeys)
        DropValues(key, subkey);
}

// Closes the registry first so that the next access opens the new content. The temporary stream is
// closed at the end of its statement, which puts the bytes in the file before a load looks at it.
void WriteFile(const std::string& name, const std::string& bytes)
{
    kavrin::CloseRegistry();
    std::ofstream(name, std::ios::binary | std::ios::trunc) << bytes;
}

} // namespace

// A registry that holds no configuration to work with (new, emptied,
// damaged, values dropped, or settings without any mailbox or Exchange
// server) makes the load say so, naming the file, at every load until a
// mailbox or Exchange is configured; a registry that holds one says nothing.
TEST(ConfigRegistryStore, ARegistryWithoutConfigurationSaysThatDefaultsAreInUse)
{
    // One starting state: prepare puts it into the registry file whose path it is given, and
    // warned says whether the load must then complain.
    struct Case {
        const char* name;
        std::function<void(const std::string& file)> prepare;
        bool warned;
    };
    const Case cases[] = {
        {"no file", [](const std::string&) {}, true},
        {"empty file", [](const std::string& file) { WriteFile(file, ""); }, true},
        {"not a database", [](const std::string& file) { WriteFile(file, std::string(4096, '\x5a')); }, true},
        {"only the reload signal", [](const std::string&) { StoreNumber("Kavrin", "General", "Updated", 1); }, true},
        // What the programs write on their own before any load: the log
        // file's day (the service's first log line) and the engine version
        // (the setup when it opens).
        {"only what the programs write themselves",
         [](const std::string&) {
             StoreText("Kavrin", "General", "Current_Logfile_Date", "20240603");
             StoreText("Kavrin", "Antivirus", "AV_Current_Version", "1.4.3");
             StoreNumber("Kavrin", "General", "Updated", 0);
         },
         true},
        {"a setting beside them, but neither mailbox nor Exchange",
         [](const std::string&) {
             StoreText("Kavrin", "General", "Current_Logfile_Date", "20240603");
             StoreText("Kavrin", "SMTP", "Postmaster", "pm@example.org");
         },
         true},
        {"only Exchange", [](const std::string&) { StoreText("Kavrin", "SMTP", "Server", "exchange.example.test"); },
         false},
        {"values dropped",
         [](const std::string&) {
             // A full load first creates the keys and their default values; dropping the values
             // afterwards leaves a tree of empty keys, which has to count as no configuration.
             Kavrin_Configuration stored;
             stored.LoadFromRegistry();
             for (const char* product : {"SOFTWARE\\Kavrin", "SOFTWARE\\Kavrin PRO"})
                 DropValues(HKEY_LOCAL_MACHINE, product);
         },
         true},
        {"stored configuration", [](const std::string&) { StoreAccounts("Kavrin", 1, "pop.example.test"); }, false},
    };
    for (const auto& c : cases) {
        RegistryTestFolder reg;
        FakeDialerScope dialer;
        // Runs after the test folder is set up, because it writes to that folder's registry, and
        // before the load under test.
        c.prepare(reg.file());
        Kavrin_Configuration config;
        config.LoadFromRegistry();
        if (c.warned)
            EXPECT_EQ(config.RegistryDefaultsWarning,
                      "WARNUNG: Die Registrierungsdatei " + reg.file()
                          + " enthält keine Konfiguration - es werden die Standardeinstellungen verwendet!")
                << c.name;
        else
            EXPECT_EQ(config.RegistryDefaultsWarning, "") << c.name;
        // The defaults the first load wrote configure nothing: the next
        // load warns again.
        if (c.warned && std::string(c.name) != "not a database") {
            config.LoadFromRegistry();
            EXPECT_FALSE(config.RegistryDefaultsWarning.empty()) << c.name;
        }
        // Ends the access to this case's file before its folder object goes out of scope, so the
        // next case opens its own.
        kavrin::CloseRegistry();
    }
}

// An editor's save writes what it changed against what it loaded: values
// that another program wrote meanwhile (the service's antivirus update time
// and log date) stay, a changed list is written whole, and no change writes
// nothing.
TEST(ConfigRegistryStore, ASaveOfChangesWritesOnlyWhatTheEditorChanged)
{
    RegistryTestFolder reg;
    FakeDialerScope dialer;
    Kavrin_Configuration seeded;
    seeded.Postmaster = "postmaster@firma.example";
    seeded.Timeout = 111;
    seeded.Last_Update = 1000;
    seeded.Current_Logfile_Date = "20240301";
    ASSERT_TRUE(seeded.SaveToRegistry());
    // Serves as the baseline for both saves below and is never edited, so a difference from it is
    // a change made by the editor.
    Kavrin_Configuration loaded;
    loaded.LoadFromRegistry();

    // The service writes while the editor is open.
    StoreNumber("Kavrin", "Antivirus", "Last_Update", 2000);
    StoreText("Kavrin", "General", "Current_Logfile_Date", "20240302");
    StoreNumber("Kavrin", "SMTP", "Port", 2525);

    // Compared with itself the configuration has no differences, and the call returns false. Port
    // 2525 would be overwritten by the older loaded value if it wrote anything.
    EXPECT_FALSE(loaded.SaveChangesToRegistry(loaded));
    EXPECT_EQ(ReadNumber("Kavrin", "SMTP", "Port"), 2525u) << "nothing changed, nothing written";

    Kavrin_Configuration edited = loaded;
    edited.Timeout = 222;
    edited.Domains.push_back("firma.example");
    // The edited copy still holds the update time 1000, while the registry already has 2000. Since
    // 1000 equals the baseline it is no change, and the newer 2000 stays.
    EXPECT_TRUE(edited.SaveChangesToRegistry(loaded));

    Kavrin_Configuration after;
    after.LoadFromRegistry();
    EXPECT_EQ(after.Timeout, 222);
    EXPECT_EQ(after.Domains, std::vector<std::string>{"firma.example"});
    EXPECT_EQ(after.Postmaster, "postmaster@firma.example");
    EXPECT_EQ(after.Last_Update, 2000);
    EXPECT_EQ(after.Current_Logfile_Date, "20240302");
    EXPECT_EQ(after.Port, 2525);
}
