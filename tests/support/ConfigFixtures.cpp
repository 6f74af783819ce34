// A configuration with every member set, and registry dumps.
#include "tests/support/ConfigFixtures.h"

#include "core/config/ConfigTable.h"
#include "platform/registry/Registry.h"

using namespace kavrin::config;

namespace kavrin::test {

void PopulateEverything(Kavrin_Configuration& c, int salt)
{
    // Counts the scalar items and goes into the numbers, so that two items mixed up show as wrong
    // values. The third scalar, if an Int, gets 20103 with salt 1.
    int n = 0;
    for (const ConfigItem& item : ConfigItems()) {
        if (!item.IsScalar())
            continue;
        ++n;
        switch (item.kind) {
        case ItemKind::Int: SetNumber(c, item, 20000 + 100 * salt + n); break;
        // An even salt gives the opposite of loadNumber, an odd one the same truth value: for
        // loadNumber 1, salt 0 sets 0 and salt 1 sets 1. Two neighbouring salts thus differ in
        // every Bool.
        case ItemKind::Bool: SetNumber(c, item, ((item.loadNumber != 0) != (salt % 2 == 1)) ? 0 : 1); break;
        case ItemKind::Time: SetNumber(c, item, 1700000000 + 100 * salt + n); break;
        default:
            // Escaped characters and UTF-8 bytes in every string.
            SetText(c, item, std::string(item.name) + " ;?s?q ä " + std::to_string(salt));
            break;
        }
    }
    const std::string s = std::to_string(salt);
    c.Domains = {"example.org" + s, "mail.example.net" + s};

    // Each list is emptied before it is filled, so that a second call with another salt replaces
    // the entries and does not add to them.
    c.ClearMailboxes();
    const char* passwords[] = {"geheim", "Pässwort", "A", ""};
    for (int box = 0; box < 4; ++box) {
        auto p = std::make_shared<POP3_IMAP_Properties>();
        int f = 0;
        for (const MailboxItem& item : MailboxItems()) {
            ++f;
            if (item.IsText())
                SetText(*p, item, std::string(item.name) + s + "-" + std::to_string(box) + ";?");
            else if (item.kind == ItemKind::Bool)
                SetNumber(*p, item, (box + salt) % 2 == 0);
            else
                SetNumber(*p, item, 7000 + 100 * box + f + 1000 * salt);
        }
        // Set after the table loop, so that these words stand whatever the loop wrote. They cover
        // plain ASCII, a non-ASCII letter and a very short password.
        p->Password = passwords[box] + s;
        c.Mailboxes.push_back(p);
    }

    c.ClearSchedule();
    for (int i = 0; i < 2; ++i) {
        auto t = std::make_shared<Scheduletime>();
        // The weekday wraps within 0 to 6, but the minute does not wrap, so it is a real one only
        // for salts up to 54. Salt 3 gives weekday 3 at 08:08 and weekday 4 at 09:08.
        t->Weekday = (i + salt) % 7;
        t->Hour = 8 + i;
        t->Minute = 5 + salt;
        c.Schedule.push_back(t);
    }

    c.ClearRules();
    for (int r = 0; r < 2; ++r) {
        auto rule = std::make_shared<DisRule>();
        rule->Name = "rule;" + s + "?" + std::to_string(r);
        rule->connected_by = r;
        rule->THEN = r + 1;
        rule->THEN_Parameter = "target" + s + "@example.org";
        rule->Stop_Rule_Processing_here = (r + salt) % 2 == 0;
        for (int k = 0; k < 2; ++k) {
            auto cond = std::make_shared<DisRuleIF>();
            // The four conditions get four successive types, wrapped at 6: salt 0 gives 0 to 3,
            // salt 2 gives 2 to 5, so these two salts together reach all six.
            cond->IFtype = (r * 2 + k + salt) % 6;
            cond->IF_Parameter = "word;" + s + "?" + std::to_string(k);
            // Exactly one of Invert and CheckTextIfSmaller is set in each condition, so exchanging
            // the two would be noticed.
            cond->Invert = k == 1;
            cond->CheckTextIfSmaller = k == 0;
            cond->CheckTextIfSmallerThan = 10 + k + salt;
            rule->IFs.push_back(cond);
        }
        c.Rules.push_back(rule);
    }

    c.ClearSpamservers();
    for (const char* zone : {"zone-a.example", "zone-b.example"}) {
        auto z = std::make_shared<Spamserver_Properties>();
        z->Name = zone + s;
        c.Spamservers.push_back(z);
    }

    c.ClearWhitelist();
    c.ClearBlacklist();
    // info.list is a pointer to member, so one table entry picks the same list in both objects,
    // and a list added to the table is filled without a change here. The black lists have three
    // entries and the white ones two, which tells them apart.
    for (const auto& info : FilterLists::Lists()) {
        c.Whitelist.*info.list = {std::string("white ") + info.name + s, "w;2?" + s};
        c.Blacklist.*info.list = {std::string("black ") + info.name + s, "b;2?" + s, "b3"};
    }

    c.ClearExchangedDomains();
    for (int i = 0; i < 2; ++i) {
        auto d = std::make_shared<sExchanged_Domain>();
        d->OldDomain = "old" + std::to_string(i) + s + ".example";
        d->NewDomain = "new" + std::to_string(i) + s + ".example";
        c.Exchanged_Domains.push_back(d);
    }

    // The last entry is a valid address only for salts from 0 to 255.
    c.LocalAddresses = {"Default", "Automatic", "10.1.2." + s};
    c.RasEntries = {"provider" + s, "backup;line"};
}

namespace {

void DumpKey(HKEY key, const std::string& path, std::map<std::string, std::string>& out)
{
    std::vector<RegistryValueData> values;
    // The key joins path and value name with a bar, and the content is the type number, a colon
    // and the raw bytes. A value Port in a subkey Mail is found under "\Mail|Port". When the
    // values cannot be listed, the subkeys are still visited.
    if (RegistryEnumValues(key, values) == registry_error::Success)
        for (const auto& v : values)
            out[path + "|" + v.name] = std::to_string(v.type) + ":" + std::string(v.data.begin(), v.data.end());
    std::vector<std::string> names;
    if (RegistryEnumKeys(key, names) != registry_error::Success)
        return;
    for (const auto& name : names) {
        HKEY child;
        if (RegistryOpenKey(key, name, child) == registry_error::Success)
            DumpKey(child, path + "\\" + name, out);
    }
}

} // namespace

std::map<std::string, std::string> DumpRegistry(const std::string& product)
{
    // A map sorts by path, so two dumps compare equal whatever order the registry lists its keys
    // in. A product key that does not open gives an empty map.
    std::map<std::string, std::string> out;
    HKEY key;
    if (RegistryOpenKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\" + product, key) == registry_error::Success)
        DumpKey(key, "", out);
    return out;
}

void UseLoopbackExchange(Kavrin_Configuration& c, unsigned port)
{
    c.Server = "127.0.0.1";
    // The port is passed on unchecked, which lets a test store one outside the valid range, such
    // as 99999.
    c.Port = static_cast<int>(port);
    c.Postmaster = "postmaster@firma.test";
    c.Domains = {"firma.test"};
    c.Timeout = 10;
    c.Internal_source_IP = "Default";
    c.External_source_IP = "Default";
}

void UseLoopbackRelay(Kavrin_Configuration& c, unsigned port)
{
    c.Out_SMTP_enable = true;
    c.Out_SMTP_Server = "127.0.0.1";
    c.Out_SMTP_Port = static_cast<int>(port);
    c.Out_SMTP_wait_until_POP = false;
    // This and the time-out are the only members UseLoopbackExchange sets too, and to the same
    // values, so both can be applied to one configuration in either order.
    c.External_source_IP = "Default";
    c.Timeout = 10;
}

} // namespace kavrin::test
