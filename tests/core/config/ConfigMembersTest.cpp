// The configuration's members against its registry store and its text:
// every test walks the member table, so a setting added to the table is
// checked in both forms without a new test.
#include "core/config/ConfigTable.h"
#include "core/config/ConfigText.h"
#include "core/config/ConfigTokens.h"
#include "tests/core/config/ConfigTestSupport.h"
#include "tests/platform/RegistryTestFolder.h"

#include <gtest/gtest.h>

#include <set>

using namespace kavrin::config;
using kavrin::test::FakeDialerScope;
using kavrin::test::PopulateEverything;
using kavrin::test::RegistryTestFolder;

namespace {

// Gives a member of either kind as text, so that the tests can compare and print every scalar row
// of the table in one way. Flags go through GetNumber as well and show as 0 or 1.
std::string Show(const Kavrin_Configuration& c, const ConfigItem& item)
{
    return item.IsText() ? GetText(c, item) : std::to_string(GetNumber(c, item));
}

// Compares one member of two configurations by its shown form. The row says which member is meant,
// so no test needs to name it.
bool Same(const Kavrin_Configuration& a, const Kavrin_Configuration& b, const ConfigItem& item)
{
    return Show(a, item) == Show(b, item);
}

// Compares the items and not the pointers: the vectors' own comparison would call two equal lists
// different as soon as their items are separate objects. The order counts, and the pointers must
// not be null, as they are followed without a check.
template <class T>
bool SameList(const std::vector<std::shared_ptr<T>>& a, const std::vector<std::shared_ptr<T>>& b)
{
    // Comes first because the loop indexes b with the size of a.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(*a[i] == *b[i]))
            return false;
    return true;
}

// The lists that the registry keeps.
void ExpectSameStoredLists(const Kavrin_Configuration& a, const Kavrin_Configuration& b)
{
    // LocalAddresses and RasEntries are left out here, as this function also serves the registry
    // round trip; the text round trip compares those two itself.
    EXPECT_EQ(a.Domains, b.Domains);
    EXPECT_TRUE(SameList(a.Mailboxes, b.Mailboxes));
    EXPECT_TRUE(SameList(a.Schedule, b.Schedule));
    EXPECT_TRUE(SameList(a.Rules, b.Rules));
    EXPECT_TRUE(SameList(a.Spamservers, b.Spamservers));
    EXPECT_TRUE(a.Whitelist == b.Whitelist);
    EXPECT_TRUE(a.Blacklist == b.Blacklist);
    EXPECT_TRUE(SameList(a.Exchanged_Domains, b.Exchanged_Domains));
}

// A text of an older version, as the writer of that version wrote it: only
// the rows and fields that the version carries.
std::string TextOfVersion(const Kavrin_Configuration& c, int version)
{
    // The text has no names, just values in a fixed order, so the version must come first: it
    // tells the reader which rows and fields follow. One value too many or too few would shift all
    // that come after it.
    ConfigTokenWriter out;
    out.Int(version);
    // A list goes out as its count and then its items, so an empty list is a single 0.
    auto strings = [&](const std::vector<std::string>& list) {
        out.Int(static_cast<std::int64_t>(list.size()));
        for (const auto& s : list)
            out.String(s);
    };
    // Used both for the conditions of a rule and for the retired condition, so the two fields that
    // came with version 17 are added or left out alike in both.
    auto condition = [&](const DisRuleIF& d) {
        out.Int(d.IFtype);
        out.String(d.IF_Parameter);
        out.Bool(d.Invert);
        if (version >= 17) {
            out.Bool(d.CheckTextIfSmaller);
            out.Int(d.CheckTextIfSmallerThan);
        }
    };
    // The table's order is the text's order. Line breaks are layout without a value and are
    // skipped together with the rows that are newer than the version.
    for (const ConfigItem& item : ConfigItems()) {
        if (!item.InText() || item.since > version || item.kind == ItemKind::LineBreak)
            continue;
        switch (item.kind) {
        case ItemKind::String: out.String(GetText(c, item)); break;
        // A reserved row carries no setting but keeps its place in the text, so some string has to
        // be written; the row's name serves as filler.
        case ItemKind::Reserved: out.String(item.name); break;
        case ItemKind::List:
            switch (item.list) {
            case ListId::Domains: strings(c.Domains); break;
            case ListId::Mailboxes:
                out.Int(static_cast<std::int64_t>(c.Mailboxes.size()));
                // Each account follows with its fields in the order of the account table, filtered
                // by version like the outer rows. An account field can be newer than the list:
                // Displayname, for one, came with version 28.
                for (const auto& box : c.Mailboxes)
                    for (const MailboxItem& f : MailboxItems())
                        if (f.since <= version) {
                            if (f.IsText())
                                out.String(GetText(*box, f));
                            else
                                out.Int(GetNumber(*box, f));
                        }
                break;
            case ListId::Schedule:
                out.Int(static_cast<std::int64_t>(c.Schedule.size()));
                for (const auto& t : c.Schedule) {
                    out.Int(t->Weekday);
                    out.Int(t->Hour);
                    out.Int(t->Minute);
                }
                break;
            case ListId::RasEntries: strings(c.RasEntries); break;
            case ListId::Rules:
                out.Int(static_cast<std::int64_t>(c.Rules.size()));
                for (const auto& r : c.Rules) {
                    out.String(r->Name);
                    out.Int(r->connected_by);
                    out.Int(r->THEN);
                    out.String(r->THEN_Parameter);
                    // A text of version 6 has rules without this flag, and the reader is expected
                    // to take it as true.
                    if (version >= 7)
                        out.Bool(r->Stop_Rule_Processing_here);
                    out.Int(static_cast<std::int64_t>(r->IFs.size()));
                    for (const auto& d : r->IFs)
                        condition(*d);
                }
                break;
            case ListId::Spamservers:
                out.Int(static_cast<std::int64_t>(c.Spamservers.size()));
                // From version 14 on a zone takes three strings, before that one. Two zones at
                // version 14 are the count 2 and then six strings. The name is repeated so that
                // each place holds a known text.
                for (const auto& z : c.Spamservers)
                    for (int i = 0; i < (version >= 14 ? 3 : 1); ++i)
                        out.String(z->Name);
                break;
            case ListId::ReservedConditionLists: {
                // One retired condition in the first list, read and dropped.
                out.Int(1);
                condition(DisRuleIF{});
                out.Int(0);
                break;
            }
            case ListId::Exchanged_Domains:
                out.Int(static_cast<std::int64_t>(c.Exchanged_Domains.size()));
                for (const auto& d : c.Exchanged_Domains) {
                    out.String(d->OldDomain);
                    out.String(d->NewDomain);
                }
                break;
            case ListId::LocalAddresses: strings(c.LocalAddresses); break;
            case ListId::Whitelist:
            case ListId::Blacklist: {
                // Both rows have the same layout: each word list in the order that
                // FilterLists::Lists() gives, reached through the member pointer in its entry.
                const FilterLists& lists = item.list == ListId::Whitelist ? c.Whitelist : c.Blacklist;
                for (const auto& info : FilterLists::Lists())
                    strings(lists.*info.list);
                break;
            }
            }
            break;
        // Numbers and flags share this branch; GetNumber gives both as an integer.
        default: out.Int(GetNumber(c, item)); break;
        }
    }
    return out.Take();
}

} // namespace

TEST(ConfigMembers, EveryMemberIsStoredAndCarriedUnlessDeclaredOtherwise)
{
    // The only members that the registry store does not keep, and the only
    // ones that the text does not carry; a new member must be in both forms
    // or be added here on purpose.
    const std::set<std::string> notStored = {"AV_Current_Version", "ProgramFolder", "StartDirectory",
                                             "ExternalAddressInUse", "InternalAddressInUse"};
    const std::set<std::string> notInText = {"Current_Logfile_Date", "Last_Update", "ProgramFolder",
                                             "StartDirectory", "ExternalAddressInUse", "InternalAddressInUse"};
    std::set<std::string> names;
    for (const ConfigItem& item : ConfigItems()) {
        if (!item.IsScalar())
            continue;
        // insert reports false for a name that is already in the set, which is how a doubled row
        // shows.
        EXPECT_TRUE(names.insert(item.name).second) << "twice in the table: " << item.name;
        // The comparison works both ways: a member missing from the store without being declared
        // fails, and so does a declared one that is stored after all.
        EXPECT_EQ(!item.Stored(), notStored.count(item.name) == 1) << item.name;
        EXPECT_EQ(!item.InText(), notInText.count(item.name) == 1) << item.name;
    }
    // A set counts a name as 0 or 1, so the sum is 4 only if all four rows exist. Without this,
    // rows lost from the table would go unnoticed, as the loop checks just what it finds.
    EXPECT_EQ(names.count("Enable_Header3") + names.count("Enable_Header27") + names.count("Out_SMTP_enable") +
                  names.count("In_SMTP_Port"),
              4u);
}

TEST(ConfigMembers, ConstructorAndEmptyRegistryGiveTheTableDefaults)
{
    RegistryTestFolder reg;
    FakeDialerScope dialer;
    const Kavrin_Configuration fresh;
    Kavrin_Configuration loaded;
    // An empty registry must replace this text with the load default and not leave it in place.
    loaded.Postmaster = "before";
    loaded.LoadFromRegistryKey("Kavrin");
    for (const ConfigItem& item : ConfigItems()) {
        if (!item.IsScalar())
            continue;
        // Each row has two defaults: one that the constructor sets and one that a load gives for a
        // value that is absent. They may differ, so each is checked on its own object.
        const std::string ctor = item.IsText() ? item.ctorText : std::to_string(item.ctorNumber);
        EXPECT_EQ(Show(fresh, item), ctor) << item.name;
        // A member that is not stored gets no value from a load, so only its constructor default
        // can be checked.
        if (!item.Stored())
            continue;
        const std::string load = item.IsText() ? item.loadText : std::to_string(item.loadNumber);
        EXPECT_EQ(Show(loaded, item), load) << item.name;
    }
    // Values of the design that the table must hold.
    EXPECT_EQ(fresh.Current_Logfile_Date, "old");
    EXPECT_EQ(loaded.External_source_IP, "Default");
    EXPECT_EQ(loaded.Out_SMTP_Port, 8025);
    EXPECT_EQ(loaded.In_SMTP_Port, 1025);
    EXPECT_TRUE(loaded.Out_SMTP_wait_until_POP);
    EXPECT_EQ(loaded.Enable_Antivirus, 2);
    EXPECT_EQ(loaded.React_on_Exchange_Err1, 3);
    EXPECT_EQ(loaded.React_on_Exchange_Err2, 2);
    EXPECT_EQ(loaded.React_on_Exchange_Err3, 0);
    EXPECT_EQ(loaded.DU_min_triger_when_active, 1);
}

TEST(ConfigMembers, RegistryRoundTripKeepsEveryStoredMemberAndList)
{
    RegistryTestFolder reg;
    FakeDialerScope dialer;
    Kavrin_Configuration source;
    PopulateEverything(source);
    ASSERT_TRUE(source.SaveToRegistryKey("Kavrin"));

    Kavrin_Configuration loaded;
    // Starting from other values makes a member show that the load leaves out; in a fresh object
    // it might match by its default.
    PopulateEverything(loaded, 1); // every value different before the load
    loaded.LoadFromRegistryKey("Kavrin");
    for (const ConfigItem& item : ConfigItems()) {
        if (item.IsScalar() && item.Stored()) {
            EXPECT_TRUE(Same(source, loaded, item)) << item.name << ": " << Show(source, item) << " / "
                                                    << Show(loaded, item);
        }
    }
    ExpectSameStoredLists(source, loaded);
}

TEST(ConfigMembers, TextRoundTripKeepsEveryCarriedMemberAndList)
{
    Kavrin_Configuration source;
    PopulateEverything(source);
    const std::string text = BuildConfigText(source);

    Kavrin_Configuration read;
    PopulateEverything(read, 1);
    // Taken before the parse, as the members that the text does not carry are expected to keep
    // exactly these values.
    const Kavrin_Configuration before = read;
    ASSERT_TRUE(ParseConfigText(read, text));
    for (const ConfigItem& item : ConfigItems()) {
        if (!item.IsScalar())
            continue;
        // For ProgramFolder, which the text does not carry, the value of before is expected; for a
        // carried member it is the source's.
        const Kavrin_Configuration& expected = item.InText() ? source : before;
        EXPECT_TRUE(Same(expected, read, item)) << item.name << ": " << Show(expected, item) << " / "
                                                << Show(read, item);
    }
    ExpectSameStoredLists(source, read);
    EXPECT_EQ(read.LocalAddresses, source.LocalAddresses);
    EXPECT_EQ(read.RasEntries, source.RasEntries);
    // Writing the parsed configuration must give the same text again, which also covers what the
    // comparisons above do not name.
    EXPECT_EQ(BuildConfigText(read), text);
}

TEST(ConfigMembers, RegistryToTextToRegistryChangesNoStoredByte)
{
    RegistryTestFolder reg;
    FakeDialerScope dialer;
    Kavrin_Configuration source;
    PopulateEverything(source);
    ASSERT_TRUE(source.SaveToRegistry());

    // The service's flow: its live configuration comes from the registry,
    // the administrator downloads it as text and uploads it unchanged.
    Kavrin_Configuration live;
    live.LoadFromRegistry();
    // Dumped after the load and before the upload, so a difference at the end can only come from
    // applying the text.
    const auto stored = kavrin::test::DumpRegistry("Kavrin");
    const std::string text = BuildConfigText(live);

    // Starts from the constructor's values, as the administrator's program has nothing but the
    // text to go by.
    Kavrin_Configuration admin;
    ASSERT_TRUE(ParseConfigText(admin, text));
    // The text is built anew from the parsed copy, so the whole way through parser and writer lies
    // between the two dumps.
    ASSERT_EQ(ApplyConfigText(live, BuildConfigText(admin)), ConfigTextOutcome::Applied);
    EXPECT_EQ(kavrin::test::DumpRegistry("Kavrin"), stored);
    // Two empty dumps would be equal as well; the size shows that there was something to compare.
    EXPECT_GT(stored.size(), 200u);
}

TEST(ConfigMembers, OlderTextsGiveEachMissingSettingItsOlderValue)
{
    Kavrin_Configuration source;
    PopulateEverything(source);
    // Each version up to the current one is written, read and checked. The last round has no
    // missing rows and expects the source's values throughout.
    for (int version = 0; version <= kConfigTextVersion; ++version) {
        SCOPED_TRACE("version " + std::to_string(version));
        Kavrin_Configuration read;
        PopulateEverything(read, 1);
        const Kavrin_Configuration before = read;
        ASSERT_TRUE(ParseConfigText(read, TextOfVersion(source, version)));
        for (const ConfigItem& item : ConfigItems()) {
            if (!item.IsScalar() || !item.InText())
                continue;
            std::string expected;
            // The order of these branches is the rule itself. A carried row gives the source's
            // value; a missing one is left as it was or takes the postmaster, if its flags say so,
            // and otherwise the table's older value. Virus_Operator in a text of version 10
            // becomes the Postmaster of that same text, not the one that was set before the parse.
            if (version >= item.since)
                expected = Show(source, item);
            else if (item.flags & kOlderUnchanged)
                expected = Show(before, item);
            else if (item.flags & kOlderFromPostmaster)
                expected = source.Postmaster;
            else
                expected = item.IsText() ? item.olderText : std::to_string(item.olderNumber);
            EXPECT_EQ(Show(read, item), expected) << item.name;
        }
        // Texts before version 6 carry no rules, and the reader must then leave the present ones
        // alone instead of clearing them.
        const auto& rules = version >= 6 ? source.Rules : before.Rules;
        ASSERT_EQ(read.Rules.size(), rules.size());
        for (std::size_t r = 0; r < rules.size(); ++r) {
            // The conditions are held by shared pointers. Without the deep copy, the changes below
            // would reach the source itself and spoil the versions that follow.
            DisRule expected = rules[r]->DeepCopy();
            // Only version 6 meets this: its rules are carried, but their stop flag is not.
            if (version >= 6 && version < 7)
                expected.Stop_Rule_Processing_here = true;
            for (auto& d : expected.IFs)
                if (version >= 6 && version < 17) {
                    d->CheckTextIfSmaller = false;
                    d->CheckTextIfSmallerThan = 0;
                }
            EXPECT_TRUE(*read.Rules[r] == expected) << "rule " << r;
        }
        EXPECT_TRUE(SameList(read.Spamservers, version >= 13 ? source.Spamservers : before.Spamservers));
        // Unlike the rules and the blocklist zones, the lists from here on are emptied by a text
        // that is too old to carry them, although they were filled before the parse.
        EXPECT_EQ(read.Exchanged_Domains.size(), version >= 17 ? 2u : 0u);
        EXPECT_EQ(read.LocalAddresses.size(), version >= 22 ? source.LocalAddresses.size() : 0u);
        EXPECT_TRUE(read.Whitelist == (version >= 27 ? source.Whitelist : FilterLists{}));
        EXPECT_TRUE(read.Blacklist == (version >= 27 ? source.Blacklist : FilterLists{}));
        for (std::size_t i = 0; i < read.Mailboxes.size(); ++i) {
            const auto& box = *read.Mailboxes[i];
            const auto& src = *source.Mailboxes[i];
            EXPECT_EQ(box.Timeout, version >= 6 ? src.Timeout : 180);
            EXPECT_EQ(box.Leave_Mail_on_Host_days, version >= 16 ? src.Leave_Mail_on_Host_days : 30);
            // An account without a carried display name gets one made of its user name, a slash
            // and its server.
            EXPECT_EQ(box.Displayname, version >= 28 ? src.Displayname : src.Username + "/" + src.Server);
            EXPECT_EQ(box.Password, src.Password);
        }
    }
}

TEST(ConfigMembers, OlderTextValuesOfTheDesign)
{
    Kavrin_Configuration source;
    PopulateEverything(source);
    Kavrin_Configuration v13;
    PopulateEverything(v13, 1);
    // Kept aside because version 13 does not carry this setting and the parse must leave it as it
    // was; v13 itself is changed by the parse.
    const bool checkDeliveredTo = v13.Check_DELIVERED_TO;
    ASSERT_TRUE(ParseConfigText(v13, TextOfVersion(source, 13)));
    // The text gives no proxy settings at this version, so these are the older values and not the
    // ones filled in above.
    EXPECT_FALSE(v13.UseHTTPProxy);
    EXPECT_EQ(v13.HTTPProxyPort, 8080);
    EXPECT_EQ(v13.FTPProxyPort, 8021);
    EXPECT_EQ(v13.Check_DELIVERED_TO, checkDeliveredTo);
    EXPECT_EQ(v13.Enable_Antispam, source.Enable_Antispam);
    EXPECT_EQ(v13.Spam_Operator, source.Spam_Operator); // version 13 carries it

    Kavrin_Configuration v26;
    ASSERT_TRUE(ParseConfigText(v26, TextOfVersion(source, 26)));
    EXPECT_EQ(v26.React_on_Exchange_Err1, 3);
    EXPECT_EQ(v26.React_on_Exchange_Err2, 2); // the store's value; the delivery knows no 3
    EXPECT_EQ(v26.React_on_Exchange_Err3, 2);
    EXPECT_FALSE(v26.RemoveReadReceiptRequests);
    EXPECT_TRUE(v26.Whitelist == FilterLists{});

    // One version before the spam settings: they are switched off, and the operator's address is
    // taken from the postmaster. Virus_Operator is already carried and must not be replaced in the
    // same way.
    Kavrin_Configuration v12;
    ASSERT_TRUE(ParseConfigText(v12, TextOfVersion(source, 12)));
    EXPECT_FALSE(v12.Enable_Antispam);
    EXPECT_EQ(v12.Antispam_Mode, 2);
    EXPECT_EQ(v12.Spam_Operator, source.Postmaster);
    EXPECT_EQ(v12.Virus_Operator, source.Virus_Operator);

    // Here Virus_Operator is missing too and falls back to the postmaster, while Out_SMTP_Server
    // is old enough to come from the text.
    Kavrin_Configuration v10;
    ASSERT_TRUE(ParseConfigText(v10, TextOfVersion(source, 10)));
    EXPECT_EQ(v10.Virus_Operator, source.Postmaster);
    EXPECT_EQ(v10.AV_Current_Version, "unknown");
    EXPECT_EQ(v10.Out_SMTP_Server, source.Out_SMTP_Server);
}
