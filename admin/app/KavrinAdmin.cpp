// KavrinAdmin: the administrator program. One instance per user (its lock
// lives in the user's runtime folder); the main dialog runs until the user
// closes it (the service keeps running).
#include "admin/app/SingleInstanceGuard.h"
#include "admin/dialog/CKavrinAdminDlg.h"
#include "admin/pump/QtPumpBackend.h"
#include "configui/framework/DesktopProgram.h"
#include "configui/framework/MessageBox.h"
#include "core/FormatResourceMessage.h"
#include "platform/GraphicalDisplay.h"
#include "platform/ProgramFolder.h"
#include "platform/ProgramOptions.h"
#include "platform/control/ControlSocket.h"
#include "res/TextIds.h"

#include <QApplication>
#include <QMessageBox>
#include <QStandardPaths>

#include <csignal>
#include <cstdio>
#include <optional>

namespace {

void PrintUsage(std::FILE* to)
{
    std::fputs("usage: KavrinAdmin [--help | --version]\n"
               "  Shows the Kavrin services of this machine and the network, their live log,\n"
               "  starts a mail cycle and edits their configuration. Needs a graphical display.\n",
               to);
}

int RefuseArgument(const char* argument)
{
    return kavrin::RefuseArgument("KavrinAdmin", argument, PrintUsage);
}

} // namespace

int main(int argc, char** argv)
{
    if (kavrin::AnswerStandardOption(argc, argv, "KavrinAdmin", PrintUsage))
        return 0;
    // KavrinAdmin takes no word: only Qt's own options, which start with "-".
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] != '-')
            return RefuseArgument(argv[i]);
    }
    // Qt would abort without one; the user learns what is missing instead.
    if (const std::optional<std::string> problem = kavrin::DisplayProblem()) {
        std::fputs(kavrin::AdminDisplayHint("KavrinAdmin", *problem).c_str(), stderr);
        return 2;
    }
    QApplication application(argc, argv);
    // What Qt took for itself is gone from the arguments; anything left
    // is no word of ours.
    if (argc > 1)
        return RefuseArgument(argv[1]);
    application.setApplicationName(QStringLiteral("KavrinAdmin"));
    application.setDesktopFileName(QStringLiteral("kavrin-admin"));
    const kavrin::configui::DesktopProgram desktop(application);
    std::signal(SIGPIPE, SIG_IGN);
    // $XDG_RUNTIME_DIR, else a private folder Qt makes for this user; never
    // a folder of the installation.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    const std::string lockFolder = runtime.isEmpty() ? std::string() : runtime.toStdString() + "/";
    kavrin::adminui::SingleInstanceGuard guard;
    if (!guard.Acquire(TextId::AdminProgramName, lockFolder)) {
        kavrin::configui::MakeMessageBox(nullptr, FormatResourceMessage(TextId::AdminAlreadyRunning),
                                         FormatResourceMessage(TextId::AdminProgramName),
                                         kavrin::configui::MessageIcon::Information)
            ->exec();
        return 1;
    }
    kavrin::QtPumpBackend::InstallOnThisThread();
    kavrin::adminui::CKavrinAdminDlg::Options options;
    options.runFolder = kavrin::ControlSocket::RunFolder();
    options.programFolder = kavrin::ProgramFolder();
    kavrin::adminui::CKavrinAdminDlg dialog(std::move(options));
    dialog.show();
    return application.exec() == 0 ? 0 : 1;
}
