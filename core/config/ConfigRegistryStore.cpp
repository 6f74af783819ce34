// The registry store of the configuration: one key per section below
// SOFTWARE\<product key>, numbered items as subkeys or values, every value
// with its load default from the member tables. A whole load or save runs in
// one registry transaction, so another program never sees half of it.
//
// The first load of a registry whose layout predates FormatVersion 1 keeps
// backups of both older product keys and takes the one holding more
// accounts (then more old word-list conditions), once.
#include "core/FormatResourceMessage.h"
#include "core/config/ConfigTable.h"
#include "core/config/Kavrin_Configuration.h"
#include "core/config/PasswordScrambler.h"
#include "core/config/ReloadRequest.h"
#include "core/config/StoredValues.h"
#include "core/registry/ccRegistry_Key.h"
#include "core/text/AsciiCase.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryTransaction.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

using namespace kavrin::config;

namespace {

constexpr const char* kProductKey = "Kavrin";
constexpr const char* kProProductKey = "Kavrin PRO";
constexpr const char* kBackupKey = "Kavrin OLD BACKUP";
constexpr const char* kProBackupKey = "Kavrin PRO OLD BACKUP";

// The zones in service today, installed once on a first load.
constexpr std::array<const char*, 7> kDefaultSpamZones = {
    "zen.spamhaus.org",  "bl.spamcop.net",      "b.barracudacentral.org", "psbl.surriel.com",
    "bl.mailspike.net",  "ix.dnsbl.manitu.net", "dnsbl-1.uceprotect.net",
};
// Installed with them: a sender entry of a reserved domain, which shows the
// user how an entry looks and never matches real mail.
constexpr const char* kDefaultWhitelistSender = "@example.invalid";

// Word lists of the older layout: a condition's type picks the list.
constexpr std::array<std::vector<std::string> FilterLists::*, 6> kOldConditionLists = {
    &FilterLists::Recipient, &FilterLists::Sender,       &FilterLists::Subject,
    &FilterLists::Attachementname, &FilterLists::Text, &FilterLists::Header,
};

// The keys of one product key, each section opened (and created) once. A
// load reads through Values(), which reports to `findings` (when given)
// what it cannot use as stored.
class ProductKey {
public:
    explicit ProductKey(const std::string& name, LoadFindings* findings = nullptr)
        : m_base("SOFTWARE\\" + name), m_findings(findings)
    {
    }

    ccRegistry_Key& Section(const std::string& section)
    {
        auto it = m_sections.find(section);
        if (it == m_sections.end())
            it = m_sections.emplace(section, Open(section)).first;
        return *it->second;
    }

    // A key of its own (for numbered subkeys, which are used once). A key
    // that cannot be opened gives its defaults to every read and loses every
    // write; why is said where the registry layer reports the failures of
    // the file itself.
    std::unique_ptr<ccRegistry_Key> Open(const std::string& path) const
    {
        const std::string name = m_base + "\\" + path;
        HKEY opened;
        if (const long rc = kavrin::RegistryCreateKey(HKEY_LOCAL_MACHINE, name, opened);
            rc != kavrin::registry_error::Success) {
            std::fprintf(stderr,
                         "registry: key %s cannot be opened (error %ld): its values read as their defaults and "
                         "are not written\n",
                         name.c_str(), rc);
            return std::make_unique<ccRegistry_Key>();
        }
        return std::make_unique<ccRegistry_Key>(opened);
    }

    // The values of a section as a load reads them, listed once.
    StoredValues& Values(const std::string& section)
    {
        auto it = m_values.find(section);
        if (it == m_values.end())
            it = m_values.emplace(section, StoredValues(Section(section), m_base + "\\" + section, m_findings)).first;
        return it->second;
    }

    // The values of a numbered subkey, read once.
    StoredValues OpenValues(const std::string& path) const
    {
        return StoredValues(Open(path), m_base + "\\" + path, m_findings);
    }

    // After a load: the names in the sections that nothing read.
    void ReportUnknownNames()
    {
        for (auto& [section, values] : m_values)
            values.ReportUnknownNames();
    }

private:
    std::string m_base;
    LoadFindings* m_findings;
    std::map<std::string, std::unique_ptr<ccRegistry_Key>> m_sections;
    std::map<std::string, StoredValues> m_values;
};

std::string Numbered(const std::string& section, std::size_t n)
{
    return section + "\\" + std::to_string(n);
}

int ReadInt(StoredValues& key, std::string_view name, std::int64_t defaultValue)
{
    return static_cast<int>(key.Number(name, static_cast<std::uint32_t>(defaultValue)));
}

// A list's count, bounded by the `stored` entries it has (StoredValues::Count).
int ReadCount(StoredValues& key, std::string_view name, std::size_t stored)
{
    return static_cast<int>(key.Count(name, stored));
}

void WriteNumber(ccRegistry_Key& key, std::string_view name, std::int64_t value)
{
    key.SetValue(ccRegistry_Value(std::string(name), static_cast<std::uint32_t>(value)));
}

void WriteText(ccRegistry_Key& key, std::string_view name, std::string_view text)
{
    key.SetValue(ccRegistry_Value(std::string(name), text));
}

// ---- scalar rows --------------------------------------------------------------

template <class Record>
void LoadField(StoredValues& key, const FieldItem<Record>& f, Record& r, const std::string& postmaster)
{
    switch (f.kind) {
    case ItemKind::Int: {
        int v = ReadInt(key, f.name, f.loadNumber);
        if ((f.flags & kLoadZeroAsOne) && v == 0)
            v = 1;
        SetNumber(r, f, v);
        break;
    }
    case ItemKind::Bool: SetNumber(r, f, key.Number(f.name, f.loadNumber ? 1 : 0) != 0); break;
    case ItemKind::Time:
        // Seconds since 1970, stored in 32 bits and read as a signed number.
        SetNumber(r, f, static_cast<std::int32_t>(key.Number(f.name, static_cast<std::uint32_t>(f.loadNumber))));
        break;
    case ItemKind::String: {
        const std::string fallback = (f.flags & kLoadFromPostmaster) ? postmaster : std::string(f.loadText);
        std::string v = key.Text(f.name, fallback);
        if ((f.flags & kLoadEmptyAsDefault) && v.empty())
            v = f.loadText;
        SetText(r, f, std::move(v));
        break;
    }
    default: break;
    }
}

template <class Record>
void SaveField(ccRegistry_Key& key, const FieldItem<Record>& f, const Record& r)
{
    if (f.IsText())
        WriteText(key, f.name, GetText(r, f));
    else
        WriteNumber(key, f.name, GetNumber(r, f));
}

// ---- accounts ---------------------------------------------------------------

std::shared_ptr<POP3_IMAP_Properties> LoadMailbox(StoredValues&& key)
{
    auto box = std::make_shared<POP3_IMAP_Properties>();
    for (const MailboxItem& f : MailboxItems()) {
        if (f.flags & kDefaultUserAtServer)
            SetText(*box, f, key.Text(f.name, box->Username + "/" + box->Server));
        else
            LoadField(key, f, *box, std::string());
    }
    switch (key.Number("PW_is_encrypted", 0)) {
    case 1: box->Password = DecryptV1(box->Password, kStoredPasswordKey); break;
    case 2: box->Password = DecryptV2(box->Password, kStoredPasswordKey); break;
    default: break; // stored as it is
    }
    key.ReportUnknownNames();
    return box;
}

void SaveMailbox(ccRegistry_Key& key, const POP3_IMAP_Properties& box)
{
    for (const MailboxItem& f : MailboxItems()) {
        if (!(f.flags & kScrambledInRegistry)) {
            SaveField(key, f, box);
            continue;
        }
        // Scrambled only when unscrambling gives the password back exactly.
        const std::string& plain = GetText(box, f);
        const std::string scrambled = EncryptV2(plain, kStoredPasswordKey);
        const bool roundTrips = DecryptV2(scrambled, kStoredPasswordKey) == plain;
        WriteText(key, f.name, roundTrips ? scrambled : plain);
        WriteNumber(key, "PW_is_encrypted", roundTrips ? 2 : 0);
    }
}

// ---- lists ------------------------------------------------------------------

void LoadFilterLists(ProductKey& pk, const std::string& section, FilterLists& lists)
{
    lists.Clear();
    StoredValues& key = pk.Values(section);
    if (key.Number("newFormat", 0) != 0) {
        // The count of the older layout stays behind unread.
        key.Know("nIFs");
        for (const auto& info : FilterLists::Lists()) {
            StoredValues& sub = pk.Values(section + "\\" + info.name);
            sub.KnowNumberedNames();
            auto& list = lists.*info.list;
            const int count = ReadCount(sub, "nEntries", sub.NumberedValues());
            for (int i = 1; i <= count; ++i)
                list.push_back(sub.Text(std::to_string(i), ""));
        }
        return;
    }
    // The older layout kept the entries as conditions, with the fields of
    // a rule's condition.
    const int count = ReadCount(key, "nIFs", key.NumberedSubkeys());
    for (int i = 1; i <= count; ++i) {
        StoredValues condition = pk.OpenValues(Numbered(section, static_cast<std::size_t>(i)));
        const int type = ReadInt(condition, "IFtype", 0);
        const std::string parameter = condition.Text("IF_Parameter", "unknown");
        for (const char* name : {"Invert", "CheckTextIfSmaller", "CheckTextIfSmallerThan"})
            condition.Know(name);
        condition.ReportUnknownNames();
        if (type >= 0 && type < static_cast<int>(kOldConditionLists.size()))
            (lists.*kOldConditionLists[static_cast<std::size_t>(type)]).push_back(parameter);
    }
}

void SaveFilterLists(ProductKey& pk, const std::string& section, const FilterLists& lists)
{
    for (const auto& info : FilterLists::Lists()) {
        ccRegistry_Key& sub = pk.Section(section + "\\" + info.name);
        const auto& list = lists.*info.list;
        for (std::size_t i = 0; i < list.size(); ++i)
            WriteText(sub, std::to_string(i + 1), list[i]);
        WriteNumber(sub, "nEntries", static_cast<std::int64_t>(list.size()));
    }
    WriteNumber(pk.Section(section), "newFormat", 1);
}

void LoadList(ProductKey& pk, ListId id, Kavrin_Configuration& c)
{
    switch (id) {
    case ListId::Domains: {
        c.Domains.clear();
        StoredValues& key = pk.Values("SMTP\\Domains");
        key.KnowNumberedNames();
        const int count = ReadCount(key, "nDomains", key.NumberedValues());
        for (int i = 1; i <= count; ++i) {
            c.Domains.push_back(kavrin::LowerAscii(key.Text(std::to_string(i), "")));
        }
        break;
    }
    case ListId::Mailboxes: {
        c.ClearMailboxes();
        StoredValues& section = pk.Values("POP3");
        const int count = ReadCount(section, "nPOP3", section.NumberedSubkeys());
        for (int i = 1; i <= count; ++i)
            c.Mailboxes.push_back(LoadMailbox(pk.OpenValues(Numbered("POP3", static_cast<std::size_t>(i)))));
        break;
    }
    case ListId::Schedule: {
        c.ClearSchedule();
        StoredValues& section = pk.Values("Schedule");
        const int count = ReadCount(section, "nSchedule", section.NumberedSubkeys());
        for (int i = 1; i <= count; ++i) {
            StoredValues key = pk.OpenValues(Numbered("Schedule", static_cast<std::size_t>(i)));
            auto t = std::make_shared<Scheduletime>();
            t->Weekday = ReadInt(key, "Weekday", 0);
            t->Hour = ReadInt(key, "Hour", 0);
            t->Minute = ReadInt(key, "Minute", 0);
            key.ReportUnknownNames();
            c.Schedule.push_back(std::move(t));
        }
        break;
    }
    case ListId::Rules: {
        c.ClearRules();
        StoredValues& section = pk.Values("Rules");
        const int count = ReadCount(section, "nRules", section.NumberedSubkeys());
        for (int i = 1; i <= count; ++i) {
            StoredValues key = pk.OpenValues(Numbered("Rules", static_cast<std::size_t>(i)));
            c.Rules.push_back(std::make_shared<DisRule>(key));
            key.ReportUnknownNames();
        }
        break;
    }
    case ListId::Spamservers: {
        c.ClearSpamservers();
        StoredValues& key = pk.Values("Spam");
        key.KnowNumberedNames();
        const int count = ReadCount(key, "nServers", key.NumberedValues());
        for (int i = 0; i < count; ++i) {
            auto zone = std::make_shared<Spamserver_Properties>();
            zone->Name = key.Text(std::to_string(i), "error");
            c.Spamservers.push_back(std::move(zone));
        }
        break;
    }
    case ListId::Exchanged_Domains: {
        c.ClearExchangedDomains();
        StoredValues& oldKey = pk.Values("Exchanged_DomainsOld");
        StoredValues& newKey = pk.Values("Exchanged_DomainsNew");
        const int count = ReadCount(pk.Values("Exchanged_Domains"), "nDomains",
                                    std::max(oldKey.NumberedValues(), newKey.NumberedValues()));
        oldKey.KnowNumberedNames();
        newKey.KnowNumberedNames();
        for (int i = 0; i < count; ++i) {
            auto pair = std::make_shared<sExchanged_Domain>();
            pair->OldDomain = oldKey.Text(std::to_string(i), "error");
            pair->NewDomain = newKey.Text(std::to_string(i), "error");
            c.Exchanged_Domains.push_back(std::move(pair));
        }
        break;
    }
    case ListId::Whitelist: LoadFilterLists(pk, "Whitelist", c.Whitelist); break;
    case ListId::Blacklist: LoadFilterLists(pk, "Blacklist", c.Blacklist); break;
    case ListId::RasEntries:
    case ListId::LocalAddresses:
    case ListId::ReservedConditionLists: break; // not stored
    }
}

void SaveList(ProductKey& pk, ListId id, const Kavrin_Configuration& c)
{
    // Higher-numbered items of an earlier, longer list stay behind unread:
    // the count says how many are valid.
    switch (id) {
    case ListId::Domains: {
        ccRegistry_Key& key = pk.Section("SMTP\\Domains");
        for (std::size_t i = 0; i < c.Domains.size(); ++i)
            WriteText(key, std::to_string(i + 1), c.Domains[i]);
        WriteNumber(key, "nDomains", static_cast<std::int64_t>(c.Domains.size()));
        break;
    }
    case ListId::Mailboxes:
        for (std::size_t i = 0; i < c.Mailboxes.size(); ++i)
            SaveMailbox(*pk.Open(Numbered("POP3", i + 1)),
                        c.Mailboxes[i] ? *c.Mailboxes[i] : POP3_IMAP_Properties{});
        WriteNumber(pk.Section("POP3"), "nPOP3", static_cast<std::int64_t>(c.Mailboxes.size()));
        break;
    case ListId::Schedule:
        for (std::size_t i = 0; i < c.Schedule.size(); ++i) {
            const auto key = pk.Open(Numbered("Schedule", i + 1));
            const Scheduletime t = c.Schedule[i] ? *c.Schedule[i] : Scheduletime{};
            WriteNumber(*key, "Weekday", t.Weekday);
            WriteNumber(*key, "Hour", t.Hour);
            WriteNumber(*key, "Minute", t.Minute);
        }
        WriteNumber(pk.Section("Schedule"), "nSchedule", static_cast<std::int64_t>(c.Schedule.size()));
        break;
    case ListId::Rules:
        for (std::size_t i = 0; i < c.Rules.size(); ++i)
            (c.Rules[i] ? *c.Rules[i] : DisRule{}).SaveToRegistry(*pk.Open(Numbered("Rules", i + 1)));
        WriteNumber(pk.Section("Rules"), "nRules", static_cast<std::int64_t>(c.Rules.size()));
        break;
    case ListId::Spamservers: {
        ccRegistry_Key& key = pk.Section("Spam");
        WriteNumber(key, "nServers", static_cast<std::int64_t>(c.Spamservers.size()));
        for (std::size_t i = 0; i < c.Spamservers.size(); ++i)
            WriteText(key, std::to_string(i), c.Spamservers[i] ? c.Spamservers[i]->Name : std::string());
        WriteNumber(key, "Spam_ReplySender", 0);
        break;
    }
    case ListId::Exchanged_Domains: {
        WriteNumber(pk.Section("Exchanged_Domains"), "nDomains",
                    static_cast<std::int64_t>(c.Exchanged_Domains.size()));
        ccRegistry_Key& oldKey = pk.Section("Exchanged_DomainsOld");
        ccRegistry_Key& newKey = pk.Section("Exchanged_DomainsNew");
        for (std::size_t i = 0; i < c.Exchanged_Domains.size(); ++i) {
            const auto& pair = c.Exchanged_Domains[i];
            WriteText(oldKey, std::to_string(i), pair ? pair->OldDomain : std::string());
            WriteText(newKey, std::to_string(i), pair ? pair->NewDomain : std::string());
        }
        break;
    }
    case ListId::Whitelist: SaveFilterLists(pk, "Whitelist", c.Whitelist); break;
    case ListId::Blacklist: SaveFilterLists(pk, "Blacklist", c.Blacklist); break;
    case ListId::RasEntries:
    case ListId::LocalAddresses:
    case ListId::ReservedConditionLists: break; // not stored
    }
}

// Installs the default zones once per product key; a user who later deletes
// every zone keeps an empty list.
void InstallDefaultZones(ProductKey& pk, Kavrin_Configuration& c)
{
    ccRegistry_Key& spam = pk.Section("Spam");
    const bool installedBefore = pk.Values("Spam").Number("Default_Spamservers_already_set", 0) != 0;
    if (c.Spamservers.empty() && !installedBefore) {
        for (const char* zone : kDefaultSpamZones) {
            auto record = std::make_shared<Spamserver_Properties>();
            record->Name = zone;
            c.Spamservers.push_back(std::move(record));
        }
        c.Whitelist.Sender.emplace_back(kDefaultWhitelistSender);
        WriteNumber(spam, "nServers", static_cast<std::int64_t>(kDefaultSpamZones.size()));
        for (std::size_t i = 0; i < kDefaultSpamZones.size(); ++i)
            WriteText(spam, std::to_string(i), kDefaultSpamZones[i]);
    }
    WriteNumber(spam, "Default_Spamservers_already_set", 1);
}

// Values in the sections a load reads that it leaves alone on purpose:
// those the programs write on their own beside the user's settings (the
// reload request, the antivirus engine's version, which the setup records
// when it opens), and those a save writes for older program versions.
struct SelfWrittenValue {
    const char* section;
    const char* name;
};
constexpr SelfWrittenValue kUnreadValues[] = {
    {kavrin::config::kReloadFlagSection, kavrin::config::kReloadFlag},
    {"Antivirus", "AV_Current_Version"},
    {"General", "FormatVersion"},
    {"General", "Registry_Updated"},
    {"Antivirus", "AV_Warn_Sender"},
    {"Spam", "Spam_ReplySender"},
};

// Writes one row of the table; false for a row the store does not keep.
bool SaveItem(ProductKey& pk, const ConfigItem& item, const Kavrin_Configuration& c)
{
    if (item.kind == ItemKind::List) {
        switch (item.list) {
        case ListId::RasEntries:
        case ListId::LocalAddresses:
        case ListId::ReservedConditionLists: return false; // not stored
        default: SaveList(pk, item.list, c); return true;
        }
    }
    if (!item.IsScalar() || !item.Stored())
        return false;
    SaveField(pk.Section(item.section), item, c);
    return true;
}

// Values that older program versions read, written as they expect them.
void WriteCompatibilityValues(ProductKey& pk)
{
    WriteNumber(pk.Section("Antivirus"), "AV_Warn_Sender", 0);
    WriteNumber(pk.Section("General"), "Registry_Updated", 1);
    WriteNumber(pk.Section("General"), "FormatVersion", 1);
}

std::uint32_t ReadUnsigned(const char* product, const std::string& section, const char* name)
{
    ProductKey pk(product);
    return pk.Values(section).Number(name, 0);
}

} // namespace

void Kavrin_Configuration::LoadFromRegistryKey(const std::string& keyName)
{
    kavrin::RegistryTransaction transaction;
    RegistryLoadFindings.clear();
    LoadFindings findings(RegistryLoadFindings);
    ProductKey pk(keyName, &findings);
    for (const ConfigItem& item : ConfigItems()) {
        if (item.kind == ItemKind::List)
            LoadList(pk, item.list, *this);
        else if (item.IsScalar() && item.Stored())
            LoadField(pk.Values(item.section), item, *this, Postmaster);
    }
    InstallDefaultZones(pk, *this);
    for (const SelfWrittenValue& value : kUnreadValues)
        pk.Values(value.section).Know(value.name);
    pk.ReportUnknownNames();
    // Committing only keeps the load's own writes (the default zones); the
    // registry layer reports a file that cannot be written.
    (void)transaction.Commit();

    ExternalAddressInUse.clear();
    InternalAddressInUse.clear();
    BuildLocalAddressList();
}

bool Kavrin_Configuration::SaveToRegistryKey(const std::string& keyName) const
{
    // Each write that fails is counted by the registry layer and fails the
    // commit, which then keeps none of them. Without a batch (a file this
    // process may only read, or one locked past the busy time-out) nothing
    // is tried: single writes could keep half a configuration.
    kavrin::RegistryTransaction transaction;
    if (!transaction.active())
        return false;
    ProductKey pk(keyName);
    for (const ConfigItem& item : ConfigItems())
        (void)SaveItem(pk, item, *this);
    WriteCompatibilityValues(pk);
    return transaction.Commit();
}

bool Kavrin_Configuration::SaveChangesToRegistry(const Kavrin_Configuration& loaded) const
{
    kavrin::RegistryTransaction transaction;
    ProductKey pk(kProductKey);
    bool written = false;
    for (const ConfigItem& item : ConfigItems())
        if (!SameValue(item, *this, loaded))
            written = SaveItem(pk, item, *this) || written;
    if (written)
        WriteCompatibilityValues(pk);
    (void)transaction.Commit();
    return written;
}

bool Kavrin_Configuration::SaveToRegistry() const { return SaveToRegistryKey(kProductKey); }

void Kavrin_Configuration::LoadFromRegistry()
{
    LoadStoredSettings();
    RefreshRasEntries();
}

void Kavrin_Configuration::LoadStoredSettings()
{
    kavrin::RegistryTransaction transaction;
    RegistryDefaultsWarning.clear();
    if (ReadUnsigned(kProductKey, "General", "FormatVersion") != 0) {
        LoadFromRegistryKey(kProductKey);
    } else {
        // A layout of an older version, or nothing stored yet: keep
        // backups of both product keys, then take the fuller one.
        // A registry this program may only read still gives the values it
        // holds; the migration is then done again by the next load that can
        // write, and the transaction around it keeps nothing half done.
        LoadFromRegistryKey(kProProductKey);
        (void)SaveToRegistryKey(kProBackupKey);
        LoadFromRegistryKey(kProductKey);
        (void)SaveToRegistryKey(kBackupKey);
        const std::uint32_t plainBoxes = ReadUnsigned(kProductKey, "POP3", "nPOP3");
        const std::uint32_t proBoxes = ReadUnsigned(kProProductKey, "POP3", "nPOP3");
        const std::uint32_t plainIfs = ReadUnsigned(kProductKey, "Blacklist", "nIFs");
        const std::uint32_t proIfs = ReadUnsigned(kProProductKey, "Blacklist", "nIFs");
        if (proBoxes > plainBoxes || (proBoxes == plainBoxes && proIfs > plainIfs))
            LoadFromRegistryKey(kProProductKey);
        else
            LoadFromRegistryKey(kProductKey);
        (void)SaveToRegistry(); // writes FormatVersion 1: this runs only once
    }
    // Judged by what was loaded, not by whether values are stored: the
    // first start writes the defaults, and a registry holding only those
    // (or only what the programs write themselves) still fetches nothing
    // and delivers nowhere.
    if (Mailboxes.empty() && Server.empty())
        RegistryDefaultsWarning = FormatResourceMessage(TextId::RegistryHoldsNoConfiguration, kavrin::RegistryPath());
    (void)transaction.Commit();
}
