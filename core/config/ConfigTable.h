// The member tables as data: one descriptor per row of ConfigMembers.inc
// (the configuration) and of MailboxFields.inc (a polled account). The
// registry store, the text writer and reader and the tests walk these rows,
// so each setting is handled the same way everywhere.
#pragma once

#include "core/config/Kavrin_Configuration.h"

#include <cstdint>
#include <ctime>
#include <span>
#include <string>

namespace kavrin::config {

enum Flag : unsigned {
    kNone = 0,
    // An older text that lacks the setting keeps the current value.
    kOlderUnchanged = 1u << 0,
    // An older text that lacks the setting gives the text's Postmaster.
    kOlderFromPostmaster = 1u << 1,
    // A registry without the value gives the just-loaded Postmaster.
    kLoadFromPostmaster = 1u << 2,
    // A stored 0 loads as 1.
    kLoadZeroAsOne = 1u << 3,
    // A stored empty text loads as the load default.
    kLoadEmptyAsDefault = 1u << 4,
    // The account password: scrambled in the registry when that round-trips.
    kScrambledInRegistry = 1u << 5,
    // Missing: Username + "/" + Server.
    kDefaultUserAtServer = 1u << 6,
};

// Text version of a setting that the configuration text does not carry.
inline constexpr int kNotInText = 1 << 20;
// The version that the writer writes and the newest the reader accepts.
inline constexpr int kConfigTextVersion = 29;

enum class ItemKind { Int, Bool, String, Time, List, Reserved, LineBreak };

enum class ListId {
    Domains,
    Mailboxes,
    Schedule,
    RasEntries,
    Rules,
    Spamservers,
    ReservedConditionLists,
    Exchanged_Domains,
    LocalAddresses,
    Whitelist,
    Blacklist,
};

template <class Record>
struct FieldItem {
    ItemKind kind = ItemKind::Int;
    // Member and registry value name; of a reserved token its written text.
    const char* name = "";
    // Registry section; nullptr when the registry store does not keep it.
    const char* section = nullptr;
    // First text version that carries it (kNotInText: none).
    int since = 0;
    unsigned flags = 0;
    int Record::*intMember = nullptr;
    bool Record::*boolMember = nullptr;
    std::string Record::*stringMember = nullptr;
    std::time_t Record::*timeMember = nullptr;
    ListId list = ListId::Domains;
    // Defaults of numbers and flags ...
    std::int64_t ctorNumber = 0, loadNumber = 0, olderNumber = 0;
    // ... and of strings.
    const char* ctorText = "";
    const char* loadText = "";
    const char* olderText = "";

    bool IsScalar() const { return kind <= ItemKind::Time; }
    bool IsText() const { return kind == ItemKind::String; }
    bool InText() const { return since != kNotInText; }
    bool Stored() const { return section != nullptr; }
};

using ConfigItem = FieldItem<Kavrin_Configuration>;
using MailboxItem = FieldItem<POP3_IMAP_Properties>;

std::span<const ConfigItem> ConfigItems();
std::span<const MailboxItem> MailboxItems();

// Whether a and b hold the same value for one row (records by value); rows
// without a value (reserved tokens, line breaks) are always the same.
bool SameValue(const ConfigItem& item, const Kavrin_Configuration& a, const Kavrin_Configuration& b);

// Value access of a scalar row (numbers: Int, Bool, Time; texts: String).
template <class Record>
std::int64_t GetNumber(const Record& r, const FieldItem<Record>& f)
{
    switch (f.kind) {
    case ItemKind::Int: return r.*f.intMember;
    case ItemKind::Bool: return (r.*f.boolMember) ? 1 : 0;
    case ItemKind::Time: return static_cast<std::int64_t>(r.*f.timeMember);
    default: return 0;
    }
}

template <class Record>
void SetNumber(Record& r, const FieldItem<Record>& f, std::int64_t v)
{
    switch (f.kind) {
    case ItemKind::Int: r.*f.intMember = static_cast<int>(v); break;
    case ItemKind::Bool: r.*f.boolMember = v != 0; break;
    case ItemKind::Time: r.*f.timeMember = static_cast<std::time_t>(v); break;
    default: break;
    }
}

template <class Record>
const std::string& GetText(const Record& r, const FieldItem<Record>& f)
{
    return r.*f.stringMember;
}

template <class Record>
void SetText(Record& r, const FieldItem<Record>& f, std::string v)
{
    r.*f.stringMember = std::move(v);
}

} // namespace kavrin::config
