// KavrinAdmin: the administrator program. One instance per run folder; the
// main dialog runs until the user closes it (the service keeps running).
#include "admin/app/SingleInstanceGuard.h"
#include "admin/dialog/CKavrinAdminDlg.h"
#include "admin/pump/QtPumpBackend.h"
#include "configui/framework/DesktopProgram.h"
#include "configui/framework/MessageBox.h"
#include "core/FormatResourceMessage.h"
#include "platform/control/ControlSocket.h"
#include "res/TextIds.h"

#include <QApplication>
#include <QMessageBox>

#include <csignal>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    application.setApplicationName(QStringLiteral("KavrinAdmin"));
    application.setDesktopFileName(QStringLiteral("kavrin-admin"));
    const kavrin::configui::DesktopProgram desktop(application);
    std::signal(SIGPIPE, SIG_IGN);
    const std::string runFolder = kavrin::ControlSocket::RunFolder();
    kavrin::adminui::SingleInstanceGuard guard;
    if (!guard.Acquire(TextId::AdminProgramName, runFolder)) {
        kavrin::configui::MakeMessageBox(nullptr, FormatResourceMessage(TextId::AdminAlreadyRunning),
                                         FormatResourceMessage(TextId::AdminProgramName),
                                         kavrin::configui::MessageIcon::Information)
            ->exec();
        return 1;
    }
    kavrin::QtPumpBackend::InstallOnThisThread();
    kavrin::adminui::CKavrinAdminDlg dialog({runFolder});
    dialog.show();
    return application.exec() == 0 ? 0 : 1;
}
