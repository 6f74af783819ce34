// FakeSystemctl: a systemctl stand-in for the setup tests. It is a script
// in a temporary folder that KAVRIN_SYSTEMCTL names for the object's life,
// beside a unit folder that KAVRIN_UNIT_DIR names (a ServiceManager made
// meanwhile uses both). It records every call
// ("show --property=LoadState --value kavrin.service", "start
// kavrin.service", ...) and plays a service manager: a unit is loaded
// while its file is in the unit folder, "enable" links the boot target to
// the unit's file (or the package's) unless a link is there, "disable"
// removes the link, "start" makes it active, "stop"
// lets it pass through the states the test set (deactivating twice, then
// inactive by default), and a test can make the manager unreachable or the
// start fail.
#pragma once

#include "tests/support/TempFolder.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kavrin::test {

class FakeSystemctl {
public:
    FakeSystemctl();
    ~FakeSystemctl();
    FakeSystemctl(const FakeSystemctl&) = delete;
    FakeSystemctl& operator=(const FakeSystemctl&) = delete;

    [[nodiscard]] std::vector<std::string> Calls() const;
    [[nodiscard]] std::string UnitFolder() const { return m_folder / "units"; }
    [[nodiscard]] std::string UnitFile() const { return m_folder / "units/kavrin.service"; }
    [[nodiscard]] std::string UnitText() const;
    // The boot target's link to the unit, as "enable" makes it.
    [[nodiscard]] std::string WantsLink() const { return m_folder / "units/multi-user.target.wants/kavrin.service"; }

    void SetActiveState(const std::string& state);
    // The states "stop" leaves for the next questions, one per question;
    // the last one stays.
    void SetStatesAfterStop(const std::vector<std::string>& states);
    void SetManagerUnreachable();
    void SetStartFails();
    // A unit that exists without a file in the unit folder (a package's).
    void SetPackagedUnit();

private:
    void Touch(const std::string& name) const;

    TempFolder m_folder;
    // The environment it replaced, put back when it goes.
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

} // namespace kavrin::test
