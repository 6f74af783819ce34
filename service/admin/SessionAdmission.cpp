// Choosing the session that makes room for a new administrator connection.
#include "service/admin/SessionAdmission.h"

#include <optional>
#include <unordered_map>

namespace kavrin {
namespace {

// The best candidate among the sessions `eligible` accepts: the one whose
// address holds the most sessions, then the one `earlier` puts first.
template <typename Eligible, typename Earlier>
std::optional<std::size_t> Pick(std::span<const SessionFacts> sessions,
                                const std::unordered_map<std::string_view, std::size_t>& counts,
                                Eligible eligible, Earlier earlier)
{
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        if (!eligible(sessions[i]))
            continue;
        if (!best) {
            best = i;
            continue;
        }
        // Every session was counted under its peer beforehand, so at() finds both keys. On a full
        // tie the session with the lower index stays the choice.
        const std::size_t count = counts.at(sessions[i].peer);
        const std::size_t bestCount = counts.at(sessions[*best].peer);
        if (count > bestCount || (count == bestCount && earlier(sessions[i], sessions[*best])))
            best = i;
    }
    return best;
}

} // namespace

Admission AdmitSession(std::span<const SessionFacts> sessions, std::string_view newcomer, std::int64_t nowMs,
                       const AdmissionLimits& limits, bool newcomerTrusted)
{
    // The keys are views into the caller's strings, which is enough because the map does not
    // outlive this call.
    std::unordered_map<std::string_view, std::size_t> counts;
    for (const SessionFacts& s : sessions)
        ++counts[s.peer];
    const auto own = counts.find(newcomer);
    const std::size_t ownCount = own == counts.end() ? 0 : own->second;
    const bool addressFull = ownCount >= limits.perAddress;
    const bool room = sessions.size() < limits.sessions;
    // Both conditions must hold: an address at its share has to displace one of its own sessions
    // even while the channel has free places.
    if (room && !addressFull)
        return {};

    const auto quiet = [&](const SessionFacts& s) { return nowMs - s.heardMs >= limits.quietMs; };
    const auto quieterLonger = [](const SessionFacts& a, const SessionFacts& b) { return a.heardMs < b.heardMs; };
    const auto older = [](const SessionFacts& a, const SessionFacts& b) { return a.openedMs < b.openedMs; };
    std::optional<std::size_t> victim;
    // Reaching this point with a share left means the channel is full. If only trusted sessions
    // hold it, no victim is found here and the general rules below decide.
    if (newcomerTrusted && !addressFull) {
        victim = Pick(sessions, counts, [&](const SessionFacts& s) { return !s.trusted && quiet(s); }, quieterLonger);
        if (!victim)
            victim = Pick(sessions, counts, [](const SessionFacts& s) { return !s.trusted; }, older);
        if (victim)
            return {Admission::Kind::Displace, *victim};
    }
    // A trusted session never gives its place to an untrusted newcomer.
    const auto mayGo = [&](const SessionFacts& s) { return newcomerTrusted || !s.trusted; };
    // Here only a quiet session of the newcomer's own key may go, so an address cannot grow past
    // its share or push out others with it.
    if (addressFull)
        victim = Pick(sessions, counts,
                      [&](const SessionFacts& s) { return mayGo(s) && s.peer == newcomer && quiet(s); },
                      quieterLonger);
    else
        victim = Pick(sessions, counts, [&](const SessionFacts& s) { return mayGo(s) && quiet(s); }, quieterLonger);
    // The comparison is strict. With four places, A holding three and B one, a newcomer from B
    // takes the place of A's oldest session; with two each, it is refused. A newcomer without
    // sessions counts as zero, so any session that may go is a candidate.
    if (!victim && !addressFull)
        victim = Pick(sessions, counts,
                      [&](const SessionFacts& s) { return mayGo(s) && counts.at(s.peer) > ownCount; }, older);
    // The index 0 that goes with Refuse is a filler and names no session to close.
    if (!victim)
        return {Admission::Kind::Refuse, 0};
    return {Admission::Kind::Displace, *victim};
}

} // namespace kavrin
