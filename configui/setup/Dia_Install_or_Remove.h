// Dia_Install_or_Remove ("Kavrin Server Dienst Installation"): the setup
// dialog that KavrinSrv shows when it is started without a command word.
// Its buttons install and start the service, stop and remove it, or open
// the configuration sheet on the local configuration; every button works
// at any time and any number of times, each outcome is shown in a message
// box, and "Beenden" closes it. The work is ServiceSetup's; while
// systemctl runs the dialog keeps painting and its buttons are off.
#pragma once

#include "configui/framework/UiSeams.h"
#include "platform/servicectl/ServiceManager.h"

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

class QPushButton;

namespace kavrin::configui {

class Dia_Install_or_Remove : public QDialog {
public:
    // programPath: the KavrinSrv the service runs; unitTemplate: the unit
    // it is installed with (ServiceUnit.h); configure: what the configure
    // button opens.
    Dia_Install_or_Remove(ServiceManager& manager, std::string programPath, std::string unitTemplate,
                          std::function<void()> configure, UiSeams& seams, QWidget* parent = nullptr);

    void OnInstall();
    void OnRemove();
    void OnConfigure();

private:
    template <class Step>
    void RunSetup(Step step);

    ServiceManager& m_manager;
    std::string m_programPath;
    std::string m_unitTemplate;
    std::function<void()> m_configure;
    UiSeams& m_seams;
    std::vector<QPushButton*> m_buttons;
};

} // namespace kavrin::configui
