// ServiceConfigText: the running service's configuration text on the
// administrator channel. A download gives the text of the live
// configuration (or of an upload still waiting); an upload is applied and
// saved at once while no cycle runs, or parked until the run loop sees the
// service idle again. An upload comes into force only once it was read
// whole and the registry has kept it: one that is empty, newer, cut short
// or unreadable, or that the registry refuses, is logged in one line with
// the reason, the settings in force stay those stored, and the
// administrator's upload is answered as failed with that line (a parked
// text is read when it comes; should the registry refuse it later, nobody
// is left to answer: the log says it).
#pragma once

#include "core/config/ConfigText.h"
#include "core/config/class_with_saveload_config.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>

class Dialog_with_Logfile_and_Trigger;
class Kavrin_Configuration;

namespace kavrin {

class ServiceConfigText final : public class_with_saveload_config {
public:
    // `idle` is the mail processing's idle flag, read at each upload; `log`
    // (may be null) takes the line of an upload that was not saved;
    // `applied` (may be empty) is called once an upload came into force.
    ServiceConfigText(Kavrin_Configuration& config, const bool& idle, Dialog_with_Logfile_and_Trigger* log = nullptr,
                      std::function<void()> applied = {})
        : m_config(config), m_idle(idle), m_log(log), m_applied(std::move(applied))
    {
    }

    void SaveConfig() override;
    [[nodiscard]] bool LoadConfig() override;

    // The run loop's pass: applies a parked text once idle. True when one
    // was applied successfully.
    bool ApplyPending();
    // Whether an upload waits for the end of a cycle.
    [[nodiscard]] bool Pending() const { return m_pending; }

private:
    // Tells of an upload that came into force.
    void TellApplied(ConfigTextOutcome outcome) const;
    // Logs why an upload did not come into force (nothing for "").
    void Report(const std::string& refusal);

    Kavrin_Configuration& m_config;
    const bool& m_idle;
    Dialog_with_Logfile_and_Trigger* m_log;
    std::function<void()> m_applied;
    bool m_pending = false;
    std::string m_pendingText;
};

} // namespace kavrin
