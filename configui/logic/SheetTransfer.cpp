// Configuration to page values and back: the plain settings by the
// settings table, the rest field by field.
#include "configui/logic/SheetTransfer.h"

#include "core/config/ConfigTable.h"

#include <array>
#include <string_view>
#include <type_traits>
#include <variant>

namespace kavrin::configui {

namespace {

// The recipient headers in the order of the Advanced page's checks.
constexpr std::array<bool Kavrin_Configuration::*, kHeaderFlagCount> kHeaderFlags = {
    &Kavrin_Configuration::Enable_Receivedfor, &Kavrin_Configuration::Check_DELIVERED_TO,
    &Kavrin_Configuration::Enable_Header3,     &Kavrin_Configuration::Enable_Header4,
    &Kavrin_Configuration::Enable_Header5,     &Kavrin_Configuration::Enable_Header6,
    &Kavrin_Configuration::Enable_Header7,     &Kavrin_Configuration::Enable_Header8,
    &Kavrin_Configuration::Enable_Header9,     &Kavrin_Configuration::Enable_Header10,
    &Kavrin_Configuration::Enable_Header11,    &Kavrin_Configuration::Enable_Header12,
    &Kavrin_Configuration::Enable_Header13,    &Kavrin_Configuration::Enable_Header14,
    &Kavrin_Configuration::Enable_Header15,    &Kavrin_Configuration::Enable_Header16,
    &Kavrin_Configuration::Enable_Header17,    &Kavrin_Configuration::Enable_Header18,
    &Kavrin_Configuration::Enable_Header19,    &Kavrin_Configuration::Enable_Header20,
    &Kavrin_Configuration::Enable_Header21,    &Kavrin_Configuration::Enable_Header22,
    &Kavrin_Configuration::Enable_Header23,    &Kavrin_Configuration::Enable_Header24,
    &Kavrin_Configuration::Enable_Header25,    &Kavrin_Configuration::Enable_Header26,
    &Kavrin_Configuration::Enable_Header27,
};

int Flag(bool b) { return b ? 1 : 0; }

template <class Record>
std::shared_ptr<Record> CopyOf(const Record& record)
{
    return std::make_shared<Record>(record);
}

// A rule's copy gets copies of its conditions too: the rule dialog must not
// reach the configuration's conditions before OK.
std::shared_ptr<DisRule> CopyOf(const DisRule& rule) { return std::make_shared<DisRule>(rule.DeepCopy()); }

template <class Record>
std::vector<std::shared_ptr<Record>> CopiesOf(const std::vector<std::shared_ptr<Record>>& records)
{
    std::vector<std::shared_ptr<Record>> copies;
    copies.reserve(records.size());
    for (const auto& r : records)
        if (r)
            copies.push_back(CopyOf(*r));
    return copies;
}

// Where a plain setting lives among the page values.
struct PageSetting {
    std::string_view name;
    std::variant<int*, std::string*> (*place)(SheetValues&);
    std::variant<const int*, const std::string*> (*constPlace)(const SheetValues&);
};

#define KAVRIN_PAGE_SETTING_PLACE(page, name, initial)                                                                 \
    PageSetting{#name, [](SheetValues& v) -> std::variant<int*, std::string*> { return &v.page.name; },               \
                [](const SheetValues& v) -> std::variant<const int*, const std::string*> { return &v.page.name; }},

const PageSetting kPageSettings[] = {KAVRIN_PAGE_SETTINGS(KAVRIN_PAGE_SETTING_PLACE)};

#undef KAVRIN_PAGE_SETTING_PLACE

const PageSetting* FindPageSetting(std::string_view name)
{
    for (const PageSetting& setting : kPageSettings)
        if (setting.name == name)
            return &setting;
    return nullptr;
}

// Calls visit(row, place) for each row of the settings table that a page
// edits as it is stored; place points into values.
template <class Values, class Visit>
void ForEachPageSetting(Values& values, Visit visit)
{
    for (const config::ConfigItem& item : config::ConfigItems()) {
        if (!item.IsScalar())
            continue;
        const PageSetting* setting = FindPageSetting(item.name);
        if (!setting)
            continue;
        if constexpr (std::is_const_v<Values>)
            std::visit([&](auto* place) { visit(item, place); }, setting->constPlace(values));
        else
            std::visit([&](auto* place) { visit(item, place); }, setting->place(values));
    }
}

} // namespace

SheetValues CopyIn(const Kavrin_Configuration& config, const std::vector<std::string>& rasEntries)
{
    SheetValues v;
    ForEachPageSetting(v, [&](const config::ConfigItem& item, auto* place) {
        if constexpr (std::is_same_v<decltype(place), std::string*>)
            *place = config::GetText(config, item);
        else
            *place = static_cast<int>(config::GetNumber(config, item)); // a flag as 0 or 1
    });

    v.pop3.Mailboxes = CopiesOf(config.Mailboxes);
    v.pop3.Domains = config.Domains;

    ConnectionValues& c = v.connection;
    c.connectionKind = Flag(config.Use_Dialup);
    c.hangUpAfterDownload = Flag(!config.DU_no_disconnect);
    c.rasEntries = rasEntries;

    v.schedule.Schedule = CopiesOf(config.Schedule);
    v.rules.Rules = CopiesOf(config.Rules);

    v.spam.Spamservers = CopiesOf(config.Spamservers);
    v.spam.Whitelist = config.Whitelist;
    v.spam.Blacklist = config.Blacklist;

    v.send.forwardingTime = Flag(config.Out_SMTP_wait_until_POP);

    AdvancedValues& a = v.advanced;
    for (std::size_t i = 0; i < kHeaderFlags.size(); ++i)
        a.headerFlags[i] = Flag(config.*kHeaderFlags[i]);
    a.Exchanged_Domains = CopiesOf(config.Exchanged_Domains);
    a.LocalAddresses = config.LocalAddresses;
    return v;
}

void CopyOut(const SheetValues& v, Kavrin_Configuration& config)
{
    ForEachPageSetting(v, [&](const config::ConfigItem& item, auto* place) {
        if constexpr (std::is_same_v<decltype(place), const std::string*>)
            config::SetText(config, item, *place);
        else
            config::SetNumber(config, item, *place); // a flag is set for any value but 0
    });

    config.Mailboxes = v.pop3.Mailboxes;
    config.Domains = v.pop3.Domains;
    config.Rules = v.rules.Rules;
    config.Schedule = v.schedule.Schedule;

    const ConnectionValues& c = v.connection;
    config.DU_no_disconnect = c.hangUpAfterDownload == 0;
    config.Use_Dialup = c.connectionKind == 1;

    config.Out_SMTP_wait_until_POP = v.send.forwardingTime == 1;

    config.Spamservers = v.spam.Spamservers;
    config.Whitelist = v.spam.Whitelist;
    config.Blacklist = v.spam.Blacklist;

    const AdvancedValues& a = v.advanced;
    for (std::size_t i = 0; i < kHeaderFlags.size(); ++i)
        config.*kHeaderFlags[i] = a.headerFlags[i] != 0;
    config.Exchanged_Domains = a.Exchanged_Domains;
    config.LocalAddresses = a.LocalAddresses;
}

bool PostmasterIncomplete(const Kavrin_Configuration& config)
{
    return config.Postmaster.find('@') == std::string::npos;
}

} // namespace kavrin::configui
