// The engine driver's state and its three operations. The report files
// get CR LF line ends, the form they always had on disk.
#include "mail/av/AntivirusEngine.h"

#include "core/Dialog_with_Logfile_and_Trigger.h"
#include "core/FormatResourceMessage.h"
#include "core/archive/FileIo.h"
#include "core/archive/UniqueFd.h"
#include "core/registry/RegistryValueFunctions.h"
#include "core/registry/RegistryWriteFailure.h"
#include "mail/av/EngineFileList.h"
#include "mail/av/LoadedPlugin.h"
#include "mail/av/PluginTrial.h"
#include "mail/av/SwapRecovery.h"
#include "platform/antivirus/EngineLibrary.h"
#include "platform/antivirus/ResidentEngine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <utility>

namespace {

using kavrin::antivirus::EngineLibrary;

// The engine state of the process.
std::string g_strAvEngineFolder;                     // base + "AV/"
std::string g_strAvBaseFolder;                       // where the reports go
EngineLibrary g_hAvEngine;                           // the plug-in while loaded
bool g_bAvEngineStarted = false;
Dialog_with_Logfile_and_Trigger* g_pAvEngineLog = nullptr;
std::string g_strAvStartFailure;
bool g_bAvLastScanFailed = false;
// The engine's folder as the registry holds it, once known.
std::string g_strAvRegisteredPath;
// The file the plug-in was last loaded from, and the name the loader
// knows that version by.
std::string g_strAvLoadedPlugin;
std::string g_strAvLoadedObject;

// Writes a registry text only when it differs from the stored one.
void StoreRegistryText(std::string_view key, std::string_view subkey, std::string_view name, const std::string& text)
{
    if ((GetRegistryString(key, subkey, name, "") != text || text.empty()) &&
        !SetRegistryString(key, subkey, name, text)) {
        const std::string line = kavrin::RegistryValueNotWrittenText(key, subkey, name);
        if (g_pAvEngineLog)
            g_pAvEngineLog->WriteLogLine(line);
        else
            std::fprintf(stderr, "%s\n", line.c_str());
    }
}

// The reports lie in the program folder, whose user may put links there:
// they are opened without following one. The reports only explain a
// finding; one that cannot be written does not change the verdict, so
// their write failures are not reported. The scan
// report stays open from a start to the unload (the scans of a start all
// append to it); the names file is opened only for a finding.
kavrin::UniqueFd g_avScanReport;

void AppendReport(const std::string& name, std::string_view text)
{
    if (name == kavrin::av::kScanReportName && g_avScanReport) {
        (void)kavrin::TryWriteAll(g_avScanReport.Get(), text);
        return;
    }
    const kavrin::UniqueFd fd(
        ::open((g_strAvBaseFolder + name).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (fd)
        (void)kavrin::TryWriteAll(fd.Get(), text);
}

// Starts the reports of a start: the scan report with this text alone, the
// names file empty. A file is overwritten from its start and cut to the new
// length rather than emptied first: emptying frees its block, which on a
// file system that passes frees on to the disk (discard) costs
// milliseconds, at every engine start, that is at every message.
void ResetReports(std::string_view text)
{
    g_avScanReport = kavrin::UniqueFd(::open((g_strAvBaseFolder + kavrin::av::kScanReportName).c_str(),
                                             O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (g_avScanReport) {
        const int fd = g_avScanReport.Get();
        struct stat st {};
        if (::pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()) ||
            (::fstat(fd, &st) == 0 && st.st_size != static_cast<off_t>(text.size()) &&
             ::ftruncate(fd, static_cast<off_t>(text.size())) != 0) ||
            ::lseek(fd, 0, SEEK_END) < 0)
            g_avScanReport.Reset();
    }
    const std::string names = g_strAvBaseFolder + kavrin::av::kVirusNamesName;
    struct stat st {};
    if (::lstat(names.c_str(), &st) != 0 || st.st_size != 0) {
        const kavrin::UniqueFd fd(::open(names.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
    }
}

// What a start needs of the file list: its signature date and its total.
// Kept while the file is unchanged, so that a start reads the list only
// when it changed.
struct ListSummary {
    std::optional<kavrin::av::FileIdentity> identity;
    std::string date = kavrin::av::kUnknownDate;
    std::uint32_t total = 0;
    std::string hash; // the SHA-256 of the list's content
    std::optional<kavrin::av::ListedContent> plugin; // what it says of the plug-in
};
ListSummary g_avListSummary;

// The list's signature date in the "%c" form, or "<unknown>".
std::string SignatureDate(const ccXML_Element& list)
{
    const ccXML_Element* date = list.FindElement(std::string(kavrin::av::kListRoot) + "/" + kavrin::av::kListDate);
    if (!date)
        return kavrin::av::kUnknownDate;
    const std::time_t when = date->GetTimeValue();
    std::tm local{};
    ::localtime_r(&when, &local);
    char text[128];
    return std::strftime(text, sizeof text, "%c", &local) ? std::string(text) : kavrin::av::kUnknownDate;
}

// The summary of the list at this path; a list that cannot be loaded
// records nothing: the date "<unknown>" and the total 0.
const ListSummary& SummaryOfList(const std::string& listPath)
{
    const auto identity = kavrin::av::FileIdentity::OfPath(listPath);
    if (identity && g_avListSummary.identity == identity)
        return g_avListSummary;
    g_avListSummary = ListSummary{};
    ccXML_Document list;
    if (!identity || !list.Load(listPath))
        return g_avListSummary;
    // Only a list that stayed the same while it was read is kept.
    if (kavrin::av::FileIdentity::OfPath(listPath) == identity)
        g_avListSummary.identity = identity;
    g_avListSummary.date = SignatureDate(list);
    g_avListSummary.total = kavrin::av::RecordedTotal(list);
    g_avListSummary.plugin = kavrin::av::ListedContentOf(
        list, std::string(kavrin::av::kEngineFolderName) + "/" + kavrin::antivirus::kEngineLibraryFile);
    kavrin::av::ListedContent content;
    if (kavrin::av::CachedFileSha256(listPath, content))
        g_avListSummary.hash = content.sha256;
    return g_avListSummary;
}

std::string VersionText(const std::string& date) { return "Antivirus v2, signature date " + date + "\n"; }

// The file of the engine folder's plug-in that is loaded: its copy named
// after its content, when the plug-in is the one the list names (a list
// that names none, from before lists did, leaves that to the checksum
// total). "" with why not in `error`.
std::string PluginToLoad(const ListSummary& list, std::string& hash, std::string& error)
{
    const std::string plugin = g_strAvEngineFolder + kavrin::antivirus::kEngineLibraryFile;
    kavrin::av::ListedContent content;
    if (!kavrin::av::CachedFileSha256(plugin, content)) {
        error = kavrin::FileErrorText(plugin, errno);
        return "";
    }
    if (list.plugin && (list.plugin->sha256 != content.sha256 || list.plugin->size != content.size)) {
        error = FormatResourceMessage(TextId::AvPluginNotListed, plugin, content.sha256);
        return "";
    }
    hash = content.sha256;
    return kavrin::av::PrepareLoadedPlugin(g_strAvEngineFolder, hash, error);
}

// A version that stays resident keeps its engine after the unload; before
// another version starts, the one that ran before gives it back.
void ReleaseVersionBefore(const std::string& plugin)
{
    if (!g_strAvLoadedPlugin.empty() && g_strAvLoadedPlugin != plugin)
        (void)kavrin::antivirus::ReleaseResidentEngine(std::exchange(g_strAvLoadedObject, std::string()));
}

bool FailStart(std::string reason)
{
    g_hAvEngine.Unload();
    g_bAvEngineStarted = false;
    g_strAvStartFailure = std::move(reason);
    return false;
}

// The virus name of a result area: up to its NUL or its end, control
// characters blanked, white space at both ends removed.
std::string VirusName(const unsigned char* result)
{
    const char* name = reinterpret_cast<const char*>(result + 1);
    std::string text(name, ::strnlen(name, kavrin::antivirus::kFileTestResultSize - 1));
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = ' ';
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

} // namespace

namespace kavrin::av {

void StoreEngineVersion(const std::string& version)
{
    StoreRegistryText("Kavrin", "Antivirus", "AV_Current_Version", version);
}

std::string EngineNotStartedText()
{
    return FormatResourceMessage(TextId::AvEngineNotStarted) + g_strAvStartFailure;
}

std::string EngineVersionText(const std::string& baseFolder)
{
    return VersionText(SummaryOfList(AbsoluteFolder(baseFolder) + kFileListName).date);
}

std::string AbsoluteFolder(const std::string& folder)
{
    std::string absolute = folder;
    if (absolute.empty() || absolute.front() != '/') {
        std::error_code ec;
        std::string current = std::filesystem::current_path(ec).string();
        if (!current.empty() && current.back() != '/')
            current += '/';
        absolute = current + absolute;
    }
    if (absolute.empty() || absolute.back() != '/')
        absolute += '/';
    return absolute;
}

} // namespace kavrin::av

bool StartAntivirusEngine(Dialog_with_Logfile_and_Trigger* log, const std::string& baseFolder,
                          std::string& version)
{
    using namespace kavrin::av;
    g_pAvEngineLog = log;
    g_strAvBaseFolder = AbsoluteFolder(baseFolder);
    g_strAvEngineFolder = g_strAvBaseFolder + kEngineFolderName + "/";
    if (g_bAvEngineStarted)
        return true;

    try {
        g_hAvEngine.Unload();
        // A crash during an update may have left the folder and the list
        // apart: put together first what the list describes.
        RecoverInterruptedSwap(g_strAvBaseFolder, g_pAvEngineLog);
        (void)::mkdir(g_strAvEngineFolder.c_str(), 0755);
        const std::string listPath = g_strAvBaseFolder + kFileListName;
        const ListSummary& list = SummaryOfList(listPath);
        ResetReports("Starting antivirus engine with virus signatures dated " + list.date + "\r\n\r\n");
        version = VersionText(list.date);

        std::uint32_t diskTotal = 0;
        (void)DiskFileList(g_strAvBaseFolder, diskTotal);
        if (list.total != diskTotal)
            return FailStart(FormatResourceMessage(TextId::AvFilesMismatch, g_strAvEngineFolder, listPath));

        if (g_strAvRegisteredPath != g_strAvEngineFolder) {
            StoreRegistryText("Ukranian Antivirus center", "UNA", "Path", g_strAvEngineFolder);
            g_strAvRegisteredPath = g_strAvEngineFolder;
        }

        // A new plug-in proves itself in the probe first, on the very file
        // that is loaded here.
        std::string hash;
        std::string error;
        const std::string prepared = PluginToLoad(list, hash, error);
        if (prepared.empty())
            return FailStart(error);
        // The check of root's right to load it, the trial and the load all
        // take the same path, one without links: no link on the way can be
        // turned to another file between the check and the load.
        std::error_code ec;
        const std::string plugin = std::filesystem::canonical(prepared, ec).string();
        if (ec)
            return FailStart(kavrin::FileErrorText(prepared, ec.value()));
        if (!PluginPassedTrial(plugin, hash, list.hash, g_pAvEngineLog, error))
            return FailStart(error);
        ReleaseVersionBefore(prepared);
        if (!g_hAvEngine.Load(plugin, error))
            return FailStart(error);
        if (g_strAvLoadedPlugin != prepared) {
            RemoveOtherLoadedPlugins(g_strAvEngineFolder, prepared);
            g_strAvLoadedPlugin = prepared;
            g_strAvLoadedObject = kavrin::antivirus::LoadedObjectName(g_hAvEngine.KernelVersion());
        }
        std::int32_t major = 0;
        std::int32_t minor = 0;
        if (const std::int32_t code = g_hAvEngine.KernelVersion()(&major, &minor); code != 0)
            return FailStart(FormatResourceMessage(TextId::AvEngineStartCode, code));
    } catch (...) {
        return FailStart(FormatResourceMessage(TextId::AvEngineStartUnexpected));
    }
    g_bAvEngineStarted = true;
    g_strAvStartFailure.clear();
    return true;
}

bool ScanFileWithEngine(const std::string& path)
{
    g_bAvLastScanFailed = false;
    if (!g_bAvEngineStarted)
        return false;
    const auto fileTest = g_hAvEngine.FileTest();
    if (!fileTest) {
        (void)FailStart(FormatResourceMessage(TextId::AvEngineNoEntryPoint, kavrin::antivirus::kUnaAPIFileTestName));
        return false;
    }
    using kavrin::av::kScanReportName;
    AppendReport(kScanReportName, "\r\nScanning file " + path + "\r\n");
    if (path.size() > kavrin::antivirus::kMaxEnginePath) {
        // A cut path would name another file, or none: not scanned.
        g_bAvLastScanFailed = true;
        AppendReport(kScanReportName, " - antivirus engine error while scanning!\r\n");
        return false;
    }
    std::array<unsigned char, kavrin::antivirus::kFileTestResultSize> result{};
    if (fileTest(path.c_str(), 0, 1, result.data()) != 0) {
        g_bAvLastScanFailed = true;
        AppendReport(kScanReportName, " - antivirus engine error while scanning!\r\n");
        return false;
    }
    const std::string name = result[0] ? VirusName(result.data()) : std::string();
    if (name.empty()) {
        AppendReport(kScanReportName, " clean!\r\n");
        return false;
    }
    AppendReport(kScanReportName, " Infected: " + name + "\r\n");
    AppendReport(kavrin::av::kVirusNamesName, name + "\r\n");
    return true;
}

bool UnloadAntivirusEngine()
{
    g_avScanReport.Reset();
    if (!g_bAvEngineStarted)
        return true;
    g_hAvEngine.Unload();
    g_bAvEngineStarted = false;
    return true;
}

const std::string& AntivirusStartFailure() { return g_strAvStartFailure; }

bool LastScanFailed() { return g_bAvLastScanFailed; }

Dialog_with_Logfile_and_Trigger* AntivirusEngineLog() { return g_pAvEngineLog; }
