#include "mail/fetch/UidKey.h"

#include "core/config/SettingValues.h"

#include <algorithm>

namespace kavrin {

std::string MakeUidKey(std::string_view server, std::string_view username, std::string_view uniqueId)
{
    std::string key;
    key.reserve(server.size() + username.size() + uniqueId.size() + 2);
    key.append(server).append("!").append(username).append("!").append(uniqueId);
    return key;
}

std::string UidKeyPrefix(std::string_view server, std::string_view username)
{
    if (!server.empty() && server.front() == '!')
        server.remove_prefix(1);
    return MakeUidKey(server, username, {});
}

std::string Pop3UniqueId(std::string_view uidlLine)
{
    const auto blank = uidlLine.find(' ');
    if (blank == std::string_view::npos)
        return {};
    return std::string(uidlLine.substr(blank));
}

int LeadingNumber(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > INT32_MAX)
            value = INT32_MAX; // a size or number beyond any real mailbox
    }
    return static_cast<int>(negative ? -value : value);
}

int64_t WholeDaysSince(int64_t downloadTime, int64_t now)
{
    return (now - downloadTime) / 86400;
}

int AgeingKeepDays(int mode, int keepDays)
{
    if (mode == kLeaveMailDelete)
        return 2;
    if (mode == kLeaveMailKeepDays)
        return std::clamp(keepDays, 0, kMaxAgeingDays - 2) + 2;
    return kMaxAgeingDays;
}

namespace {

// Both protocols delete a known message at once when nothing is left on the
// server, and once it was downloaded keepDays whole days ago when a copy is
// kept for days.
void ApplyDeletionRule(LeaveOnServer& d, int mode, int keepDays, int64_t downloadTime, int64_t now)
{
    if (mode == kLeaveMailDelete || (mode == kLeaveMailKeepDays && WholeDaysSince(downloadTime, now) >= keepDays))
        d.deleteFromServer = d.deleteRequested = true;
}

} // namespace

LeaveOnServer KnownMessage(int mode, int keepDays, int64_t downloadTime, int64_t now)
{
    // A known message was stored by an earlier session: fetching it again
    // would only deliver it twice (its earlier deletion failed, or never
    // came because that session failed after it).
    LeaveOnServer d;
    d.alreadyDownloaded = true;
    ApplyDeletionRule(d, mode, keepDays, downloadTime, now);
    return d;
}

} // namespace kavrin
