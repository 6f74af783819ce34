// The setup's install and remove steps over the service manager.
#include "configui/logic/ServiceSetup.h"

#include "configui/logic/ServiceUnit.h"
#include "configui/logic/UiTexts.h"
#include "core/FormatResourceMessage.h"
#include "core/FormatText.h"
#include "res/TextIds.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kavrin::configui {

namespace {

constexpr int kPollMs = 1000;

bool IsRunning(const std::string& state)
{
    return state == "active" || state == "activating" || state == "reloading";
}

bool IsStopped(const std::string& state) { return state == "inactive" || state == "failed"; }

// A failure in the box's words: which call of the service manager failed,
// and what the system said, as its own text after ours.
std::string Explained(const ServiceManager::Outcome& failed)
{
    if (failed.command.empty())
        return failed.error;
    if (failed.notStarted)
        return FormatResourceMessage(TextId::ServiceManagerNotStarted, failed.command, failed.error);
    if (failed.timedOut)
        return FormatResourceMessage(TextId::ServiceManagerTimedOut, failed.command);
    if (!failed.error.empty())
        return FormatResourceMessage(TextId::ServiceManagerSaid, failed.command, failed.error);
    return FormatResourceMessage(TextId::ServiceManagerExitCode, failed.command, failed.exitCode);
}

} // namespace

ServiceSetup::ServiceSetup(ServiceManager& manager, std::string programPath, std::string unitTemplate,
                           Notify notify, Sleep sleep)
    : m_manager(manager), m_programPath(std::move(programPath)), m_unitTemplate(std::move(unitTemplate)),
      m_packagedUnit(PackagedUnitFor(m_programPath)), m_notify(std::move(notify)), m_sleep(std::move(sleep))
{
}

void ServiceSetup::Tell(int textId, int captionId, MessageIcon icon, const std::string& reason)
{
    m_notify({FormatResourceMessage(textId) + reason, FormatResourceMessage(captionId), icon});
}

bool ServiceSetup::HoldsSetupUnit() const
{
    std::ifstream in(m_manager.UnitPath(), std::ios::binary);
    std::ostringstream text;
    return in && (text << in.rdbuf()) && MadeFromTemplate(text.str());
}

ServiceManager::Outcome ServiceSetup::RemoveSetupUnit()
{
    if (!m_packagedUnit.empty() && !HoldsSetupUnit())
        return {};
    return m_manager.RemoveUnit();
}

ServiceManager::Outcome ServiceSetup::CreateService()
{
    if (!m_packagedUnit.empty()) {
        // Its own earlier unit is disabled before it goes, so that no link
        // of the boot target is left pointing at the deleted file; the
        // package's unit is then enabled in its place.
        ServiceManager::Outcome done;
        if (HoldsSetupUnit())
            done = m_manager.Disable();
        if (done.ok)
            done = RemoveSetupUnit();
        if (done.ok)
            done = m_manager.Reload();
        if (done.ok)
            done = m_manager.Enable();
        return done;
    }
    std::string unit;
    try {
        // The service is to work in the folder the setup works in.
        const char* home = std::getenv("KAVRIN_HOME");
        unit = UnitForProgram(m_unitTemplate, m_programPath, home ? home : "");
    } catch (const std::invalid_argument& e) {
        return ServiceManager::Outcome::Failure(e.what());
    }
    ServiceManager::Outcome done = m_manager.WriteUnit(unit);
    if (done.ok)
        done = m_manager.Reload();
    if (done.ok)
        done = m_manager.Enable();
    return done;
}

void ServiceSetup::Install()
{
    if (const auto manager = m_manager.CheckManager(); !manager.ok) {
        Tell(TextId::ServiceManagerOpenFailed, TextId::ErrorCaption, MessageIcon::Error, Explained(manager));
        return;
    }
    // A service left from an earlier installation is taken as it is when
    // its unit cannot be written anew.
    if (const auto created = CreateService(); !created.ok)
        Tell(TextId::ServiceCreateFailed, TextId::ErrorCaption, MessageIcon::Error, Explained(created));
    const std::string loaded = m_manager.LoadState();
    if (loaded.empty() || loaded == "not-found") {
        Tell(TextId::ServiceOpenFailed, TextId::ErrorCaption, MessageIcon::Error);
        return;
    }
    if (IsRunning(m_manager.ActiveState())) {
        Tell(TextId::ServiceAlreadyRunning, TextId::WarningCaption, MessageIcon::Warning);
        return;
    }
    if (m_manager.Start().ok)
        Tell(TextId::ServiceStartSucceeded, TextId::ActionSucceeded, MessageIcon::Information);
    else
        Tell(TextId::ServiceStartFailed, TextId::ErrorCaption, MessageIcon::Error);
}

void ServiceSetup::Remove()
{
    if (const auto manager = m_manager.CheckManager(); !manager.ok) {
        Tell(TextId::ServiceManagerOpenFailed, TextId::ErrorCaption, MessageIcon::Error, Explained(manager));
        return;
    }
    std::string why;
    const std::string loaded = m_manager.LoadState(&why);
    if (loaded.empty() || loaded == "not-found") {
        Tell(TextId::ServiceOpenFailed, TextId::ErrorCaption, MessageIcon::Error,
             why.empty() ? FormatText(texts::kUnitNotInstalled, ServiceManager::kUnitName)
                         : " - " + FormatResourceMessage(TextId::ServiceManagerSaid, "systemctl show", why));
        return;
    }
    if (m_manager.RequestStop().ok) {
        std::string state;
        do {
            m_sleep(kPollMs);
            state = m_manager.ActiveState();
        } while (state == "deactivating");
        if (!IsStopped(state))
            Tell(TextId::ServiceStopFailed, TextId::ErrorCaption, MessageIcon::Error);
    }
    // Removed whether or not it stopped, as the setup always did.
    ServiceManager::Outcome removed = m_manager.Disable();
    if (removed.ok)
        removed = RemoveSetupUnit();
    if (removed.ok)
        removed = m_manager.Reload();
    if (removed.ok)
        Tell(TextId::ServiceRemoved, TextId::ActionSucceeded, MessageIcon::Information);
    else
        Tell(TextId::ServiceRemoveFailed, TextId::ErrorCaption, MessageIcon::Error, Explained(removed));
}

} // namespace kavrin::configui
