// KavrinAdmin: the administrator program. One instance per run folder; the
// main dialog runs until the user closes it (the service keeps running).
#include "admin/app/SingleInstanceGuard.h"
#include "admin/dialog/CKavrinAdminDlg.h"
#include "admin/pump/QtPumpBackend.h"
#include "core/FormatResourceMessage.h"
#include "platform/control/ControlSocket.h"
#include "res/TextIds.h"

#include <QApplication>
#include <QMessageBox>

#include <clocale>
#include <csignal>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    std::signal(SIGPIPE, SIG_IGN);
    const std::string runFolder = kavrin::ControlSocket::RunFolder();
    kavrin::adminui::SingleInstanceGuard guard;
    if (!guard.Acquire(TextId::AdminProgramName, runFolder)) {
        QMessageBox::information(nullptr, QString::fromUtf8(FormatResourceMessage(TextId::AdminProgramName).c_str()),
                                 QString::fromUtf8(FormatResourceMessage(TextId::AdminAlreadyRunning).c_str()));
        return 1;
    }
    std::setlocale(LC_ALL, "");
    kavrin::QtPumpBackend::InstallOnThisThread();
    kavrin::adminui::CKavrinAdminDlg dialog({runFolder});
    dialog.show();
    return application.exec() == 0 ? 0 : 1;
}
