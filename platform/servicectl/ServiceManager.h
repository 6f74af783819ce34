// ServiceManager: the system's service manager as the setup sees it,
// standing in for the Windows service control manager. The service is the
// systemd unit "kavrin.service": installing it means writing its unit file
// into the unit folder ($KAVRIN_UNIT_DIR, else /etc/systemd/system) and
// telling systemd; everything else goes through systemctl ($KAVRIN_SYSTEMCTL
// names another program, for tests). Each call reports success or the
// reason of its failure as text (systemctl's own words where it gave any);
// none throws. A call waits for systemctl to finish; the hook given to
// SetWhileWaiting runs meanwhile (a window keeps painting).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavrin {

class ServiceManager {
public:
    static constexpr const char* kUnitName = "kavrin.service";

    // A failure says what the system said (systemctl's own error output,
    // a file operation's reason), and for a call of systemctl which call
    // failed and how, for the caller to put into words.
    struct Outcome {
        bool ok = true;
        std::string error;
        std::string command; // "systemctl daemon-reload"; empty for a file operation
        bool notStarted = false;
        bool timedOut = false;
        int exitCode = 0;

        [[nodiscard]] static Outcome Failure(std::string why)
        {
            Outcome failed;
            failed.ok = false;
            failed.error = std::move(why);
            return failed;
        }
    };

    ServiceManager();

    void SetWhileWaiting(std::function<void()> hook) { m_whileWaiting = std::move(hook); }
    const std::string& Systemctl() const { return m_systemctl; }
    const std::string& UnitFolder() const { return m_unitFolder; }
    std::string UnitPath() const;

    // Whether the service manager answers at all.
    [[nodiscard]] Outcome CheckManager();
    // Puts the unit file in place in one step (a reader never sees half of
    // it), readable by everyone.
    [[nodiscard]] Outcome WriteUnit(std::string_view text);
    // Removes the unit file; one that is not there is no failure.
    [[nodiscard]] Outcome RemoveUnit();
    [[nodiscard]] Outcome Reload();
    [[nodiscard]] Outcome Enable();
    [[nodiscard]] Outcome Disable();
    // Starts the service and waits until it runs or has failed.
    [[nodiscard]] Outcome Start();
    // Asks the service to stop without waiting for it.
    [[nodiscard]] Outcome RequestStop();
    // The unit's load state ("loaded", "not-found", ...) and active state
    // ("active", "inactive", "deactivating", "failed", ...); empty when
    // systemctl could not be asked, with the reason in error when given.
    [[nodiscard]] std::string LoadState(std::string* error = nullptr);
    [[nodiscard]] std::string ActiveState(std::string* error = nullptr);

private:
    Outcome Run(const std::vector<std::string>& arguments, int timeoutMs, std::string* output = nullptr);
    std::string Property(const char* name, std::string* error);

    std::string m_systemctl;
    std::string m_unitFolder;
    std::function<void()> m_whileWaiting;
};

} // namespace kavrin
