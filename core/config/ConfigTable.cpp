// Expands the member tables into their descriptor arrays.
#include "core/config/ConfigTable.h"

namespace kavrin::config {
namespace {

#define KV_NUMBERS(ctor, load, older)                                                      \
    .ctorNumber = static_cast<std::int64_t>(ctor), .loadNumber = static_cast<std::int64_t>(load), \
    .olderNumber = static_cast<std::int64_t>(older)
#define KV_TEXTS(ctor, load, older) .ctorText = ctor, .loadText = load, .olderText = older
#define KV_HEAD(Record, k, n, sec, since_, flags_)                                         \
    FieldItem<Record>{.kind = ItemKind::k, .name = #n, .section = sec, .since = since_,    \
                      .flags = static_cast<unsigned>(flags_)

#define CFG_INT(n, sec, ctor, load, since_, older, flags_)                                 \
    KV_HEAD(Kavrin_Configuration, Int, n, sec, since_, flags_),                            \
        .intMember = &Kavrin_Configuration::n, KV_NUMBERS(ctor, load, older)},
#define CFG_BOOL(n, sec, ctor, load, since_, older, flags_)                                \
    KV_HEAD(Kavrin_Configuration, Bool, n, sec, since_, flags_),                           \
        .boolMember = &Kavrin_Configuration::n, KV_NUMBERS(ctor, load, older)},
#define CFG_STR(n, sec, ctor, load, since_, older, flags_)                                 \
    KV_HEAD(Kavrin_Configuration, String, n, sec, since_, flags_),                         \
        .stringMember = &Kavrin_Configuration::n, KV_TEXTS(ctor, load, older)},
#define CFG_TIME(n, sec, ctor, load, since_, older, flags_)                                \
    KV_HEAD(Kavrin_Configuration, Time, n, sec, since_, flags_),                           \
        .timeMember = &Kavrin_Configuration::n, KV_NUMBERS(ctor, load, older)},
#define CFG_LIST(id, since_)                                                               \
    ConfigItem{.kind = ItemKind::List, .name = #id, .since = since_, .list = ListId::id},
#define CFG_RESERVED(text, since_)                                                         \
    ConfigItem{.kind = ItemKind::Reserved, .name = text, .since = since_},
#define CFG_BREAK() ConfigItem{.kind = ItemKind::LineBreak},

const ConfigItem kConfigItems[] = {
#include "core/config/ConfigMembers.inc"
};

#define MBX_INT(n, ctor, load, since_, older, flags_)                                      \
    KV_HEAD(POP3_IMAP_Properties, Int, n, nullptr, since_, flags_),                        \
        .intMember = &POP3_IMAP_Properties::n, KV_NUMBERS(ctor, load, older)},
#define MBX_BOOL(n, ctor, load, since_, older, flags_)                                     \
    KV_HEAD(POP3_IMAP_Properties, Bool, n, nullptr, since_, flags_),                       \
        .boolMember = &POP3_IMAP_Properties::n, KV_NUMBERS(ctor, load, older)},
#define MBX_STR(n, ctor, load, since_, older, flags_)                                      \
    KV_HEAD(POP3_IMAP_Properties, String, n, nullptr, since_, flags_),                     \
        .stringMember = &POP3_IMAP_Properties::n, KV_TEXTS(ctor, load, older)},

const MailboxItem kMailboxItems[] = {
#include "core/config/MailboxFields.inc"
};

} // namespace

std::span<const ConfigItem> ConfigItems() { return kConfigItems; }
std::span<const MailboxItem> MailboxItems() { return kMailboxItems; }

} // namespace kavrin::config
