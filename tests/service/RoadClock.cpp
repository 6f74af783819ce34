// Counting the service's commands and interrupting it at planned steps.
#include "tests/service/RoadClock.h"

#include <csignal>

namespace kavrin::test::road {

Interrupt RoadClock::Count()
{
    std::lock_guard guard(m_lock);
    ++m_steps;
    // Disarming stops the interruptions but not the count, so Steps() goes on rising.
    if (!m_armed)
        return Interrupt::None;
    // The first plan for a step wins: with {31, Kill} listed before {31, Stop}, command 31 yields
    // Kill.
    for (const Plan& plan : m_plans)
        if (plan.step == m_steps)
            return plan.what;
    return Interrupt::None;
}

bool RoadClock::Apply(Interrupt what, const std::string& where)
{
    if (what == Interrupt::None)
        return false;
    std::lock_guard guard(m_lock);
    // kill() takes 0 as the caller's own process group and -1, the initial m_service, as every
    // process it may signal, so neither may get past here.
    if (m_service <= 0)
        return false;
    ::kill(m_service, what == Interrupt::Kill ? SIGKILL : SIGTERM);
    m_kills += what == Interrupt::Kill ? 1 : 0;
    m_done.push_back(std::string(what == Interrupt::Kill ? "kill" : "stop") + " at step "
                     + std::to_string(m_steps) + " (" + where + ")");
    return true;
}

void RoadClock::SetService(pid_t pid)
{
    std::lock_guard guard(m_lock);
    m_service = pid;
}

void RoadClock::Disarm()
{
    std::lock_guard guard(m_lock);
    m_armed = false;
}

int RoadClock::Steps() const
{
    std::lock_guard guard(m_lock);
    return m_steps;
}

std::vector<std::string> RoadClock::Done() const
{
    std::lock_guard guard(m_lock);
    // Copied under the lock, so the caller can walk its list while Apply() appends to m_done.
    return m_done;
}

int RoadClock::Kills() const
{
    std::lock_guard guard(m_lock);
    return m_kills;
}

} // namespace kavrin::test::road
