// ServiceConfigText: the running service's configuration text on the
// administrator channel. A download gives the text of the live
// configuration (or of an upload still waiting); an upload is applied and
// saved at once while no cycle runs, or parked until the run loop sees the
// service idle again.
#pragma once

#include "core/config/class_with_saveload_config.h"

#include <string>

class Kavrin_Configuration;

namespace kavrin {

class ServiceConfigText final : public class_with_saveload_config {
public:
    // `idle` is the mail processing's idle flag, read at each upload.
    ServiceConfigText(Kavrin_Configuration& config, const bool& idle) : m_config(config), m_idle(idle) {}

    void SaveConfig() override;
    void LoadConfig() override;

    // The run loop's pass: applies a parked text once idle. True when one
    // was applied successfully.
    bool ApplyPending();
    // Whether an upload waits for the end of a cycle.
    [[nodiscard]] bool Pending() const { return m_pending; }

private:
    Kavrin_Configuration& m_config;
    const bool& m_idle;
    bool m_pending = false;
    std::string m_pendingText;
};

} // namespace kavrin
