// Expands the member tables into their descriptor arrays.
#include "core/config/ConfigTable.h"

namespace kavrin::config {
namespace {

// The defaults for a new object, a missing registry value and an older text. The casts let Int,
// Bool and Time rows share the same fields, with true kept as 1. Designated initializers must
// follow the declaration order of FieldItem, so the row macros place this after the member
// pointer.
#define KV_NUMBERS(ctor, load, older)                                                      \
    .ctorNumber = static_cast<std::int64_t>(ctor), .loadNumber = static_cast<std::int64_t>(load), \
    .olderNumber = static_cast<std::int64_t>(older)
#define KV_TEXTS(ctor, load, older) .ctorText = ctor, .loadText = load, .olderText = older
// Leaves its brace open: the row macro adds the member pointer and the defaults, then closes it.
// #n turns the member's own name into the registry value name, so renaming a member also changes
// where its value is looked up.
#define KV_HEAD(Record, k, n, sec, m_since, m_flags)                                         \
    FieldItem<Record>{.kind = ItemKind::k, .name = #n, .section = sec, .since = m_since,    \
                      .flags = static_cast<unsigned>(m_flags)

#define CFG_INT(n, sec, ctor, load, m_since, older, m_flags)                                 \
    KV_HEAD(Kavrin_Configuration, Int, n, sec, m_since, m_flags),                            \
        .intMember = &Kavrin_Configuration::n, KV_NUMBERS(ctor, load, older)},
#define CFG_BOOL(n, sec, ctor, load, m_since, older, m_flags)                                \
    KV_HEAD(Kavrin_Configuration, Bool, n, sec, m_since, m_flags),                           \
        .boolMember = &Kavrin_Configuration::n, KV_NUMBERS(ctor, load, older)},
#define CFG_STR(n, sec, ctor, load, m_since, older, m_flags)                                 \
    KV_HEAD(Kavrin_Configuration, String, n, sec, m_since, m_flags),                         \
        .stringMember = &Kavrin_Configuration::n, KV_TEXTS(ctor, load, older)},
#define CFG_TIME(n, sec, ctor, load, m_since, older, m_flags)                                \
    KV_HEAD(Kavrin_Configuration, Time, n, sec, m_since, m_flags),                           \
        .timeMember = &Kavrin_Configuration::n, KV_NUMBERS(ctor, load, older)},
// No section and no member pointer: the switches over ListId find the container and its registry
// keys.
#define CFG_LIST(id, m_since)                                                               \
    ConfigItem{.kind = ItemKind::List, .name = #id, .since = m_since, .list = ListId::id},
#define CFG_RESERVED(text, m_since)                                                         \
    ConfigItem{.kind = ItemKind::Reserved, .name = text, .since = m_since},
// since stays 0, so the writer emits the break while the reader skips the row.
#define CFG_BREAK() ConfigItem{.kind = ItemKind::LineBreak},

// Row order is the token order of the text, so moving a row makes texts already written
// unreadable. Rows that default to Postmaster take whatever the rows before them have set.
const ConfigItem kConfigItems[] = {
#include "core/config/ConfigMembers.inc"
};

// Account rows have no section, since the store opens a numbered subkey per account and walks them
// without asking Stored().
#define MBX_INT(n, ctor, load, m_since, older, m_flags)                                      \
    KV_HEAD(POP3_IMAP_Properties, Int, n, nullptr, m_since, m_flags),                        \
        .intMember = &POP3_IMAP_Properties::n, KV_NUMBERS(ctor, load, older)},
#define MBX_BOOL(n, ctor, load, m_since, older, m_flags)                                     \
    KV_HEAD(POP3_IMAP_Properties, Bool, n, nullptr, m_since, m_flags),                       \
        .boolMember = &POP3_IMAP_Properties::n, KV_NUMBERS(ctor, load, older)},
#define MBX_STR(n, ctor, load, m_since, older, m_flags)                                      \
    KV_HEAD(POP3_IMAP_Properties, String, n, nullptr, m_since, m_flags),                     \
        .stringMember = &POP3_IMAP_Properties::n, KV_TEXTS(ctor, load, older)},

// The row flagged kDefaultUserAtServer joins Username and Server, so it relies on both being
// filled by earlier rows.
const MailboxItem kMailboxItems[] = {
#include "core/config/MailboxFields.inc"
};

} // namespace

std::span<const ConfigItem> ConfigItems() { return kConfigItems; }
std::span<const MailboxItem> MailboxItems() { return kMailboxItems; }

} // namespace kavrin::config
