// Writer and reader of the configuration text, both walking the member table.
#include "core/config/ConfigText.h"

#include "core/config/ConfigTable.h"
#include "core/config/ConfigTokens.h"

#include <exception>
#include <memory>

using namespace kavrin::config;

namespace {

// ---- writer -----------------------------------------------------------------

void WriteStrings(ConfigTokenWriter& out, const std::vector<std::string>& list)
{
    out.WriteCountedList(list, [&](const std::string& s) { out.String(s); });
}

// The lists go out in the order of Lists() with no names between them. ReadFilterLists walks the
// same order, which is all that tells one list from another.
void WriteFilterLists(ConfigTokenWriter& out, const FilterLists& lists)
{
    for (const auto& info : FilterLists::Lists())
        WriteStrings(out, lists.*info.list);
}

void WriteMailbox(ConfigTokenWriter& out, const POP3_IMAP_Properties& box)
{
    // Every row is written without a look at its since, because the text always carries the newest
    // version. ReadMailbox must find a token for each row that this version includes.
    for (const MailboxItem& f : MailboxItems()) {
        if (f.IsText())
            out.String(GetText(box, f));
        else
            out.Int(GetNumber(box, f));
    }
}

// The RAS entries come as their own argument, so a caller can write a list other than the one held
// in the configuration.
void WriteList(ConfigTokenWriter& out, ListId id, const Kavrin_Configuration& c,
               const std::vector<std::string>& rasEntries)
{
    switch (id) {
    case ListId::Domains: WriteStrings(out, c.Domains); break;
    case ListId::Mailboxes:
        // An empty pointer is written as a default account, not skipped, so the number of entries
        // still matches the size of the list. The other record lists do the same.
        out.WriteCountedList(c.Mailboxes,
                     [&](const auto& box) { WriteMailbox(out, box ? *box : POP3_IMAP_Properties{}); });
        break;
    case ListId::Schedule:
        out.WriteCountedList(c.Schedule, [&](const auto& t) {
            const Scheduletime entry = t ? *t : Scheduletime{};
            out.Int(entry.Weekday);
            out.Int(entry.Hour);
            out.Int(entry.Minute);
        });
        break;
    case ListId::RasEntries: WriteStrings(out, rasEntries); break;
    case ListId::Rules:
        out.WriteCountedList(c.Rules, [&](const auto& rule) { (rule ? *rule : DisRule{}).ToText(out); });
        break;
    case ListId::Spamservers:
        out.WriteCountedList(c.Spamservers, [&](const auto& zone) {
            // The zone name stands three times: two retired fields kept it.
            const std::string name = zone ? zone->Name : std::string();
            out.String(name);
            out.String(name);
            out.String(name);
        });
        break;
    case ListId::ReservedConditionLists:
        // Two zeros stand for the counts of two empty lists; the reader takes two counted lists at
        // this place.
        out.Int(0);
        out.Int(0);
        break;
    case ListId::Exchanged_Domains:
        out.WriteCountedList(c.Exchanged_Domains, [&](const auto& pair) {
            out.String(pair ? pair->OldDomain : std::string());
            out.String(pair ? pair->NewDomain : std::string());
        });
        break;
    case ListId::LocalAddresses: WriteStrings(out, c.LocalAddresses); break;
    case ListId::Whitelist: WriteFilterLists(out, c.Whitelist); break;
    case ListId::Blacklist: WriteFilterLists(out, c.Blacklist); break;
    }
}

// ---- reader -----------------------------------------------------------------

// Reads a list of strings; stops early when the text runs out.
std::vector<std::string> ReadStrings(ConfigTokenReader& in)
{
    std::vector<std::string> list;
    in.ReadCountedList([&] { list.push_back(in.Token()); });
    return list;
}

void ReadFilterLists(ConfigTokenReader& in, FilterLists& lists)
{
    for (const auto& info : FilterLists::Lists())
        lists.*info.list = ReadStrings(in);
}

// Builds one account from a text of the given version. Rows newer than the text take no token, so
// the next token still belongs to the next row that the text carries.
std::shared_ptr<POP3_IMAP_Properties> ReadMailbox(ConfigTokenReader& in, int version)
{
    auto box = std::make_shared<POP3_IMAP_Properties>();
    for (const MailboxItem& f : MailboxItems()) {
        // With a row of since 20, a version 19 text leaves the token alone and uses the older
        // default, while a version 20 text reads it.
        if (version >= f.since) {
            if (f.IsText())
                SetText(*box, f, in.Token());
            else
                SetNumber(*box, f, in.Int());
        } else if (f.flags & kDefaultUserAtServer) {
            // Uses what the earlier rows put into this account: Username "joe" and Server
            // "mail.example" give "joe/mail.example".
            SetText(*box, f, box->Username + "/" + box->Server);
        } else if (f.IsText()) {
            SetText(*box, f, f.olderText);
        } else {
            SetNumber(*box, f, f.olderNumber);
        }
    }
    return box;
}

// Replaces one list with the entries from the text. It is called only when the text's version
// includes the list's row; OlderList handles the other case. The RAS entries go to the separate
// argument and leave c.RasEntries as it was.
void ReadList(ConfigTokenReader& in, int version, ListId id, Kavrin_Configuration& c,
              std::vector<std::string>& rasEntries)
{
    switch (id) {
    case ListId::Domains: c.Domains = ReadStrings(in); break;
    case ListId::Mailboxes:
        // The working copy starts with the current accounts, so they must go first or the new ones
        // would be appended to them.
        c.ClearMailboxes();
        in.ReadCountedList([&] { c.Mailboxes.push_back(ReadMailbox(in, version)); });
        break;
    case ListId::Schedule:
        c.ClearSchedule();
        in.ReadCountedList([&] {
            auto t = std::make_shared<Scheduletime>();
            t->Weekday = in.Int();
            t->Hour = in.Int();
            t->Minute = in.Int();
            c.Schedule.push_back(std::move(t));
        });
        break;
    case ListId::RasEntries: rasEntries = ReadStrings(in); break;
    case ListId::Rules:
        c.ClearRules();
        in.ReadCountedList([&] {
            auto rule = std::make_shared<DisRule>();
            // The version goes along because the layout of a rule is read according to it as well.
            rule->FromText(in, version);
            c.Rules.push_back(std::move(rule));
        });
        break;
    case ListId::Spamservers:
        c.ClearSpamservers();
        in.ReadCountedList([&] {
            auto zone = std::make_shared<Spamserver_Properties>();
            zone->Name = in.Token();
            // From version 14 on, two more tokens follow the name and have to be consumed. A
            // version 13 zone takes one token, a version 14 zone three; skipping too few would
            // shift everything after it.
            if (version >= 14) {
                (void)in.Token();
                (void)in.Token();
            }
            c.Spamservers.push_back(std::move(zone));
        });
        break;
    case ListId::ReservedConditionLists:
        // Older texts may hold real conditions here. Each is parsed in full and dropped, since
        // that is what moves the reader to the start of the next row.
        for (int list = 0; list < 2; ++list) {
            in.ReadCountedList([&] {
                DisRuleIF discarded;
                discarded.FromText(in, version);
            });
        }
        break;
    case ListId::Exchanged_Domains:
        c.ClearExchangedDomains();
        in.ReadCountedList([&] {
            auto pair = std::make_shared<sExchanged_Domain>();
            pair->OldDomain = in.Token();
            pair->NewDomain = in.Token();
            c.Exchanged_Domains.push_back(std::move(pair));
        });
        break;
    case ListId::LocalAddresses: c.LocalAddresses = ReadStrings(in); break;
    case ListId::Whitelist: ReadFilterLists(in, c.Whitelist); break;
    case ListId::Blacklist: ReadFilterLists(in, c.Blacklist); break;
    }
}

// What a list becomes when the text is older than the list's row.
void OlderList(ListId id, Kavrin_Configuration& c)
{
    switch (id) {
    case ListId::Exchanged_Domains: c.ClearExchangedDomains(); break;
    case ListId::LocalAddresses: c.LocalAddresses.clear(); break;
    default: break; // rules and zones stay; the word lists were emptied already
    }
}

// Gives a scalar its value when the text predates the row. The flags are tested before the older
// defaults: kOlderUnchanged wins and keeps what the working copy took over from the current
// configuration.
void OlderScalar(const ConfigItem& item, Kavrin_Configuration& c)
{
    if (item.flags & kOlderUnchanged)
        return;
    // Postmaster is the one just read only if its row stands earlier in the table.
    if (item.flags & kOlderFromPostmaster)
        SetText(c, item, c.Postmaster);
    else if (item.IsText())
        SetText(c, item, item.olderText);
    else
        SetNumber(c, item, item.olderNumber);
}

// Walks the rows in table order and fills c as it goes. On false, c is left partly filled, so the
// caller must pass a copy and drop it.
bool ReadText(ConfigTokenReader& in, int version, Kavrin_Configuration& c,
              std::vector<std::string>& rasEntries)
{
    // The word lists are replaced whatever the version: an older text,
    // which cannot carry them, leaves them empty.
    c.ClearWhitelist();
    c.ClearBlacklist();
    for (const ConfigItem& item : ConfigItems()) {
        // Rows the text does not carry keep the value they already have in c.
        if (!item.InText() || item.kind == ItemKind::LineBreak)
            continue;
        const bool present = version >= item.since;
        switch (item.kind) {
        case ItemKind::Int:
        case ItemKind::Bool:
        case ItemKind::Time:
            if (present)
                SetNumber(c, item, in.Int());
            else
                OlderScalar(item, c);
            break;
        case ItemKind::String:
            if (present)
                SetText(c, item, in.Token());
            else
                OlderScalar(item, c);
            break;
        case ItemKind::List:
            if (present)
                ReadList(in, version, item.list, c, rasEntries);
            else
                OlderList(item.list, c);
            break;
        case ItemKind::Reserved:
            // The token is consumed but not compared with the row's text, so a different value
            // there does not fail the read.
            if (present)
                (void)in.Token();
            break;
        case ItemKind::LineBreak: break;
        }
        // Tested after each row, so a list that stopped early is caught here before later rows
        // fill up with made-up values.
        if (in.RanOut())
            return false;
    }
    // Tokens left after the last row are not looked at.
    return true;
}

} // namespace

std::string BuildConfigText(const Kavrin_Configuration& config,
                            const std::vector<std::string>& rasEntries)
{
    ConfigTokenWriter out;
    // The version must be the first token, because the reader decides by it which rows follow.
    out.Int(kConfigTextVersion);
    // Rows are not compared with kConfigTextVersion. A new row therefore needs that constant
    // raised to its since, or the reader would not expect the token written here.
    for (const ConfigItem& item : ConfigItems()) {
        if (!item.InText())
            continue;
        switch (item.kind) {
        case ItemKind::Int:
        case ItemKind::Bool:
        case ItemKind::Time: out.Int(GetNumber(config, item)); break;
        case ItemKind::String: out.String(GetText(config, item)); break;
        case ItemKind::List: WriteList(out, item.list, config, rasEntries); break;
        case ItemKind::Reserved: out.String(item.name); break;
        case ItemKind::LineBreak: out.LineBreak(); break;
        }
    }
    return out.Take();
}

std::string BuildConfigText(const Kavrin_Configuration& config)
{
    return BuildConfigText(config, config.RasEntries);
}

// Reads a whole text or changes nothing. Both outputs are replaced together at the end, and each
// fault returns before that point.
ConfigTextFault ReadConfigText(Kavrin_Configuration& config, std::string_view text,
                               std::vector<std::string>& rasEntries)
{
    if (text.empty())
        return ConfigTextFault::Empty;
    try {
        ConfigTokenReader in(text);
        const int version = in.Int();
        if (version < 0)
            return ConfigTextFault::Unreadable;
        // Checked before any row is read, since a newer layout cannot be walked with this table:
        // version 29 is read, version 30 is refused.
        if (version > kConfigTextVersion)
            return ConfigTextFault::Newer;
        // A version with nothing behind it counts as cut off.
        if (in.AtEnd())
            return ConfigTextFault::Cut;
        // Starts from the current values, not from defaults, because rows marked kOlderUnchanged
        // and rows outside the text must keep them.
        Kavrin_Configuration scratch = config;
        std::vector<std::string> scratchRas = rasEntries;
        if (!ReadText(in, version, scratch, scratchRas))
            return ConfigTextFault::Cut;
        config = std::move(scratch);
        rasEntries = std::move(scratchRas);
        return ConfigTextFault::None;
    } catch (const std::exception&) {
        // Only an allocation can fail here; the configuration is unchanged.
        return ConfigTextFault::Unreadable;
    }
}

bool ParseConfigText(Kavrin_Configuration& config, std::string_view text,
                     std::vector<std::string>& rasEntries)
{
    return ReadConfigText(config, text, rasEntries) == ConfigTextFault::None;
}

// Looks at the first token only and does not judge it, so the result may be negative or above
// kConfigTextVersion.
int ConfigTextVersionOf(std::string_view text)
{
    ConfigTokenReader in(text);
    return in.Int();
}

bool ParseConfigText(Kavrin_Configuration& config, std::string_view text)
{
    // Seeded with the current entries, which therefore stay when the text is too old to carry the
    // list.
    std::vector<std::string> ras = config.RasEntries;
    if (!ParseConfigText(config, text, ras))
        return false;
    config.RasEntries = std::move(ras);
    return true;
}

// Reads, saves, then takes over, in that order. The caller's configuration changes only when the
// registry holds the new one too, so memory and store do not drift apart.
ConfigTextOutcome ApplyConfigText(Kavrin_Configuration& config, std::string_view text, ConfigTextFault* fault)
{
    Kavrin_Configuration read = config;
    std::vector<std::string> ras = read.RasEntries;
    const ConfigTextFault why = ReadConfigText(read, text, ras);
    // Set on success too, as None. After NotSaved it is also None, because the text itself was
    // readable.
    if (fault)
        *fault = why;
    if (why != ConfigTextFault::None)
        return ConfigTextOutcome::NotRead;
    // ReadConfigText returns the entries apart from the configuration, so they are joined here
    // before the result is handed over.
    read.RasEntries = std::move(ras);
    if (!read.SaveToRegistry())
        return ConfigTextOutcome::NotSaved;
    config = std::move(read);
    return ConfigTextOutcome::Applied;
}
