// RoadClock: counts every command the service sends to either scripted
// peer (mailbox or Exchange) and, at the steps the seed planned, stops
// (SIGTERM) or kills (SIGKILL) the service. Counting commands rather than
// time makes an interruption fall at the same point of the dialogue in
// every replay of a seed. Once disarmed (the peers have healed) no step
// interrupts any more.
#pragma once

#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kavrin::test::road {

enum class Interrupt { None, Kill, Stop };

class RoadClock {
public:
    struct Plan {
        int step;
        Interrupt what;
    };

    explicit RoadClock(std::vector<Plan> plans) : m_plans(std::move(plans)) {}

    // One more command reached a peer: the interruption planned for it.
    Interrupt Count();
    // Signals the running service; `where` names the step for the report.
    // False when there was nothing to do (no interruption, no service).
    bool Apply(Interrupt what, const std::string& where);
    void SetService(pid_t pid);
    void Disarm();

    [[nodiscard]] int Steps() const;
    // What was interrupted where, e.g. "kill at step 31 (Exchange: .)".
    [[nodiscard]] std::vector<std::string> Done() const;
    [[nodiscard]] int Kills() const;

private:
    mutable std::mutex m_lock;
    std::vector<Plan> m_plans;
    int m_steps = 0;
    bool m_armed = true;
    pid_t m_service = -1;
    int m_kills = 0;
    std::vector<std::string> m_done;
};

} // namespace kavrin::test::road
