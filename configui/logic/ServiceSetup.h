// ServiceSetup: installing and removing the service from the setup dialog,
// without a window. Install writes the unit for the given KavrinSrv,
// enables and starts the service; where a package installed the unit of
// that KavrinSrv, Install uses the package's unit instead and takes away a
// unit the setup wrote earlier, which would hide it; Remove stops it (waiting, a second at a
// time, while it is stopping: a running mail cycle finishes first), then
// disables it and removes its unit. Every outcome the user must learn of is
// handed to the notice callback as it happens, with the setup's German
// texts, caption and icon; a failed step that the next step does not need
// is reported and the work goes on, as the setup always did.
#pragma once

#include "configui/logic/MessageIcon.h"
#include "platform/servicectl/ServiceManager.h"

#include <functional>
#include <string>

namespace kavrin::configui {

struct SetupNotice {
    std::string text;
    std::string caption;
    MessageIcon icon = MessageIcon::Information;
};

class ServiceSetup {
public:
    using Notify = std::function<void(const SetupNotice&)>;
    using Sleep = std::function<void(int milliseconds)>;

    // programPath: the KavrinSrv the unit runs; unitTemplate: the unit
    // template (ServiceUnit.h).
    ServiceSetup(ServiceManager& manager, std::string programPath, std::string unitTemplate, Notify notify,
                 Sleep sleep);

    void Install();
    void Remove();

private:
    void Tell(int textId, int captionId, MessageIcon icon, const std::string& reason = {});
    [[nodiscard]] ServiceManager::Outcome CreateService();
    // Removes the unit in the unit folder; beside a package's unit only
    // one the setup wrote (an administrator's own stays).
    [[nodiscard]] ServiceManager::Outcome RemoveSetupUnit();
    // The unit folder holds a unit the setup wrote from its template.
    [[nodiscard]] bool HoldsSetupUnit() const;

    ServiceManager& m_manager;
    std::string m_programPath;
    std::string m_unitTemplate;
    std::string m_packagedUnit; // empty: no package installed this program
    Notify m_notify;
    Sleep m_sleep;
};

} // namespace kavrin::configui
