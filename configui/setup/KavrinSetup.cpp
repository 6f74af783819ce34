// KavrinSetup: the interactive setup of KavrinSrv, which KavrinSrv starts
// when it is run without a command word ("KavrinSetup PATH-OF-KAVRINSRV";
// started by hand, it takes the KavrinSrv beside it). It works in the
// program folder of the service it installs: $KAVRIN_HOME when set, else
// the one of that service's layout (installed: the folder its unit gives it;
// in a build: the checkout's run folder), so the configure button edits the
// registry that service reads (and leaves it to the service's user).
// It records the antivirus engine's version there, then shows the setup
// dialog until the user closes it.
#include "configui/framework/DesktopProgram.h"
#include "configui/framework/UiSeams.h"
#include "core/FormatResourceMessage.h"
#include "configui/logic/RegistryOwner.h"
#include "configui/logic/ServiceUnit.h"
#include "configui/setup/Dia_Install_or_Remove.h"
#include "configui/setup/EngineVersion.h"
#include "configui/sheet/ConfigSheet.h"
#include "platform/GraphicalDisplay.h"
#include "platform/ProgramFolder.h"
#include "platform/ProgramOptions.h"
#include "platform/servicectl/ServiceManager.h"
#include "res/TextIds.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>
#include <unistd.h>

namespace {

// The program folder of the service, made the working directory (created
// when the service has never run yet).
void EnterProgramFolder(const std::string& program)
{
    kavrin::AnchorPathVariables();
    // Set, so that the unit the setup writes gives the service this folder.
    if (const char* home = std::getenv("KAVRIN_HOME"); !home || !*home) {
        std::string folder = kavrin::DefaultFolders(program).programFolder;
        if (folder.size() > 1)
            folder.pop_back(); // written as the unit writes it, without the "/"
        ::setenv("KAVRIN_HOME", folder.c_str(), 1);
    }
    const std::string folder = kavrin::ProgramFolder();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        std::fprintf(stderr, "KavrinSetup: cannot create the program folder %s: %s\n", folder.c_str(),
                     ec.message().c_str());
    else if (::chdir(folder.c_str()) != 0)
        std::fprintf(stderr, "KavrinSetup: cannot use the program folder %s: %s\n", folder.c_str(),
                     std::strerror(errno));
}

std::string ServiceProgram(int argc, char** argv)
{
    if (argc > 1 && argv[1] && *argv[1])
        return argv[1];
    const std::string self = kavrin::ExecutablePath();
    return (std::filesystem::path(self).parent_path() / "KavrinSrv").string();
}

void PrintUsage(std::FILE* to)
{
    std::fputs("usage: KavrinSetup [PATH-OF-KAVRINSRV | --help | --version]\n"
               "  Installs, removes and configures the Kavrin service (the KavrinSrv beside it\n"
               "  unless a path is given). Needs a graphical display.\n",
               to);
}

} // namespace

int main(int argc, char** argv)
{
    if (kavrin::AnswerStandardOption(argc, argv, "KavrinSetup", PrintUsage))
        return 0;
    // Its one argument is a program's path; an option is none of ours, and
    // neither is a word that names no program file.
    if (argc > 2)
        return kavrin::RefuseArgument("KavrinSetup", argv[2], PrintUsage);
    if (argc == 2 && argv[1][0] == '-')
        return kavrin::RefuseArgument("KavrinSetup", argv[1], PrintUsage);
    if (argc == 2 && *argv[1]) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(argv[1], ec) || ::access(argv[1], X_OK) != 0)
            return kavrin::RefuseArgument("KavrinSetup", argv[1], PrintUsage, "no KavrinSrv program at that path");
    }
    if (const std::optional<std::string> problem = kavrin::DisplayProblem()) {
        std::fputs(kavrin::SetupDisplayHint("KavrinSetup", *problem).c_str(), stderr);
        return 2;
    }
    const std::string program = ServiceProgram(argc, argv);
    const std::string unitTemplate = kavrin::configui::UnitTemplateFor(program);
    EnterProgramFolder(program);

    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("KavrinSetup"));
    app.setDesktopFileName(QStringLiteral("kavrin-setup"));
    const kavrin::configui::DesktopProgram desktop(app);

    kavrin::configui::DesktopSeams seams;
    (void)kavrin::configui::RecordEngineVersion(kavrin::ProgramFolder());
    if (std::string error; !kavrin::configui::GiveRegistryToFolderOwner(error))
        std::fprintf(stderr, "KavrinSetup: %s\n", error.c_str());
    kavrin::ServiceManager manager;
    kavrin::configui::Dia_Install_or_Remove dialog(
        manager, program, unitTemplate,
        [&] {
            kavrin::configui::ShowConfigSheet(seams, &dialog);
            std::string error;
            if (!kavrin::configui::GiveRegistryToFolderOwner(error))
                seams.ShowMessage(&dialog, error, FormatResourceMessage(TextId::ErrorCaption),
                                  kavrin::configui::MessageIcon::Error);
        },
        seams);
    dialog.exec();
    return 0;
}
