// The signature list's date against the machine's clock.
#include "mail/av/SignatureAge.h"

#include "core/Dialog_with_Logfile_and_Trigger.h"
#include "core/FormatResourceMessage.h"
#include "core/xml/ccXML_Document.h"
#include "mail/av/EngineFileList.h"

namespace kavrin::av {
namespace {

// Judges a file list's date against a time the caller passes in; the warning goes from the loaded
// list through ListDate to one log line, with g_warned kept between calls to hold back repeats.
constexpr std::time_t kDay = 24 * 60 * 60;

// The list last warned about and when: one line a day is enough.
struct Warned {
    std::string list; // its path and date
    std::time_t at = 0;
};
Warned g_warned;

} // namespace

std::optional<std::time_t> ListDate(const ccXML_Element& list)
{
    if (ListDateText(list).empty())
        return std::nullopt;
    // The result is used unchecked, relying on the empty-text return above.
    return list.FindElement(std::string(list.Name) + "/" + kListDate)->GetTimeValue();
}

bool IsDatedAhead(std::time_t date, std::time_t now) { return date > now + kAheadToleranceSeconds; }

std::string DateForLog(std::time_t date)
{
    std::tm local{};
    ::localtime_r(&date, &local);
    char text[64];
    return std::strftime(text, sizeof text, "%d.%m.%Y %H:%M", &local) ? std::string(text) : std::string();
}

void WarnWhenSignaturesOutdated(const std::string& base, std::time_t now, Dialog_with_Logfile_and_Trigger* log)
{
    ccXML_Document list;
    if (!log || !list.Load(base + kFileListName))
        return;
    const auto date = ListDate(list);
    // An age of exactly 7 days (604800 s) stays silent; one second more warns and logs 7, as the
    // division below drops the part day.
    if (!date || *date > now || now - *date <= kOutdatedAfterDays * kDay)
        return;
    const std::string which = base + " " + ListDateText(list);
    // With the clock set back before the last warning, the line is logged again rather than held
    // back until that time returns.
    if (g_warned.list == which && now >= g_warned.at && now - g_warned.at < kDay)
        return;
    g_warned = Warned{which, now};
    log->WriteLogLine(FormatResourceMessage(TextId::AvSignaturesOutdated, DateForLog(*date),
                                            static_cast<int>((now - *date) / kDay)));
}

} // namespace kavrin::av
