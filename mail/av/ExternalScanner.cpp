// The attachment scan: scratch file, the external program or the engine,
// the report, the clean-up.
#include "mail/av/ExternalScanner.h"

#include "core/FormatResourceMessage.h"
#include "core/archive/FileIo.h"
#include "core/archive/UniqueFd.h"
#include "core/config/Kavrin_Configuration.h"
#include "core/datefile/FileHelpers.h"
#include "mail/MailContext.h"
#include "mail/av/AntivirusEngine.h"
#include "mail/av/ScanReport.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

// POSIX leaves this declaration to the program. RunScanner passes it on, so the scanner inherits
// the service's environment.
extern char** environ;

namespace kavrin::av {
namespace {

constexpr const char* kScratchFolder = "scantemp";
constexpr std::size_t kMaxNameBytes = 255;

// Runs the scanner on the scratch file with the program folder as its
// working directory and its console output in the file "nil" there; the
// exit status, or 1 for a scanner that did not end normally.
int RunScanner(const std::string& program, const std::string& folder, const std::string& scratchPath)
{
    // The actions run in the child, in the order they are added, before the scanner starts. The
    // path of "nil" carries the folder itself, so it does not depend on the change of directory
    // that follows it.
    posix_spawn_file_actions_t actions;
    if (::posix_spawn_file_actions_init(&actions) != 0)
        return 1;
    (void)::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (folder + "nil").c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
    (void)::posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    // All strings must be in place before their pointers are taken below: a vector that grew would
    // move them and leave argv dangling. They must also outlive the posix_spawn call.
    std::vector<std::string> arguments = {program,      scratchPath, "/NOBEEP", "/NOEXPIRE",
                                          "/REPORT",    kScanReportName};
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number instead of setting errno. The 1 returned here counts as
    // a virus in ScanFileForVirus, so an attachment does not pass because its scanner failed to
    // start.
    if (spawned != 0)
        return 1;
    int status = 0;
    // A signal handled during the wait ends waitpid with EINTR before the scanner has finished, so
    // the wait is repeated.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // An exit status of 3 comes back as 3. A scanner killed by a signal has no exit status and
    // yields 1, which the caller also takes for a virus.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

void WriteScratchFile(const MailContext& mail, const std::string& path, const std::string& name,
                      std::span<const std::uint8_t> data)
{
    // With O_NOFOLLOW the open fails if a symbolic link already bears this name, so the bytes are
    // never written through it. The descriptor closes on return, before any scanner opens the
    // file.
    const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    const bool written =
        fd && TryWriteAll(fd.Get(), std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    if (!written)
        mail.log.WriteLog(FormatResourceMessage(TextId::FileReadWriteWarning, name));
}

void CollectReport(const MailContext& mail, const std::string& folder, std::string& report)
{
    std::vector<std::string> lines;
    const ReportRead read = ReadReportLines(folder + kScanReportName, lines);
    for (const std::string& line : lines)
        report += line + "\r\n";
    // A missing report is not logged. After a failed read, the lines read up to then have already
    // been appended.
    if (read == ReportRead::Failed)
        mail.log.WriteLog(FormatResourceMessage(TextId::FileReadWriteWarning, kScanReportName));
}

void RemoveScratchFile(const MailContext& mail, const std::string& folder, const std::string& relativePath)
{
    if (::unlink((folder + relativePath).c_str()) != 0) {
        mail.log.WriteLog(FormatResourceMessage(TextId::FileReadWriteWarning, relativePath));
        return;
    }
    // A folder that still holds other files stays.
    (void)::rmdir((folder + kScratchFolder).c_str());
}

} // namespace

std::string SafeAttachmentName(std::string_view name)
{
    // Both separators count, whatever system the mail came from: "a\b/c.exe" gives "c.exe", and
    // "dir/" leaves an empty name that ends as "attachment".
    const auto slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos)
        name.remove_prefix(slash + 1);
    std::string safe(name.substr(0, kMaxNameBytes));
    // The cast matters where char is signed: bytes from 0x80 up would be negative, fall below 0x20
    // and turn into "_".
    for (char& c : safe)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '_';
    if (safe.empty() || safe == "." || safe == "..")
        return "attachment";
    return safe;
}

bool ScanFileForVirus(const MailContext& mail, const AntivirusRecord& record, const std::string& name,
                      std::span<const std::uint8_t> data, std::string& report)
{
    const Kavrin_Configuration& config = mail.config;
    if (config.Enable_Antivirus != kExternalScanner && config.Enable_Antivirus != kBuiltInEngine)
        return false;
    const std::string folder = AbsoluteFolder(config.ProgramFolder);
    const bool builtIn = config.Enable_Antivirus == kBuiltInEngine;
    // The engine is started for this one scan and unloaded at the end of the function, so a return
    // added in between must unload it too.
    if (builtIn) {
        (void)StartAntivirusEngine(mail.log.Sink(), config.ProgramFolder, *record.version);
        StoreEngineVersion(*record.version);
    }

    const std::string relativePath = std::string(kScratchFolder) + "/" + SafeAttachmentName(name);
    (void)::mkdir((folder + kScratchFolder).c_str(), 0700);
    mail.log.WriteLog(FormatResourceMessage(TextId::CheckingAttachmentForViruses, name));
    WriteScratchFile(mail, folder + relativePath, name, data);

    bool infected = false;
    if (builtIn) {
        infected = ScanFileWithEngine(folder + relativePath);
    } else if (FileExists(config.Scanner_EXE)) {
        infected = RunScanner(config.Scanner_EXE, folder, folder + relativePath) != 0;
    } else {
        mail.log.WriteLog(FormatResourceMessage(TextId::VirusScannerNotFound));
    }
    if (infected) {
        mail.log.WriteLog(FormatResourceMessage(TextId::VirusInAttachment, name));
        CollectReport(mail, folder, report);
    }
    RemoveScratchFile(mail, folder, relativePath);
    if (builtIn)
        (void)UnloadAntivirusEngine();
    return infected;
}

} // namespace kavrin::av
