// The engine driver's state and its three operations. The report files
// get CR LF line ends, the form they always had on disk.
#include "mail/av/AntivirusEngine.h"

#include "core/Dialog_with_Logfile_and_Trigger.h"
#include "core/archive/FileIo.h"
#include "core/archive/UniqueFd.h"
#include "core/registry/RegistryValueFunctions.h"
#include "mail/av/EngineFileList.h"
#include "platform/antivirus/EngineLibrary.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <ctime>
#include <filesystem>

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

// Writes a registry text only when it differs from the stored one.
void StoreRegistryText(std::string_view key, std::string_view subkey, std::string_view name, const std::string& text)
{
    if (GetRegistryString(key, subkey, name, "") != text || text.empty())
        SetRegistryString(key, subkey, name, text);
}

// The reports only explain a finding; one that cannot be written does not
// change the verdict, so their write failures are not reported.
void AppendReport(const std::string& name, std::string_view text)
{
    const kavrin::UniqueFd fd(::open((g_strAvBaseFolder + name).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (fd)
        (void)kavrin::TryWriteAll(fd.Get(), text);
}

// Gives a report this content alone. The file is overwritten from its start
// and then cut to the new length rather than emptied first: emptying frees
// its block, which on a file system that passes frees on to the disk
// (discard) costs milliseconds, at every engine start, that is at every
// message.
void ResetReport(const std::string& name, std::string_view text)
{
    const kavrin::UniqueFd fd(::open((g_strAvBaseFolder + name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    if (!fd)
        return;
    struct stat st {};
    if (!text.empty() && ::pwrite(fd.Get(), text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()))
        return;
    if (::fstat(fd.Get(), &st) == 0 && st.st_size != static_cast<off_t>(text.size()))
        (void)::ftruncate(fd.Get(), static_cast<off_t>(text.size()));
}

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

std::string EngineNotStartedText() { return "Antivirus engine not started: " + g_strAvStartFailure; }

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
        (void)::mkdir(g_strAvEngineFolder.c_str(), 0755);
        const std::string listPath = g_strAvBaseFolder + kFileListName;
        // A list that cannot be loaded records nothing: the total 0.
        ccXML_Document list;
        const bool listLoaded = list.Load(listPath);
        const std::string date = listLoaded ? SignatureDate(list) : kUnknownDate;
        ResetReport(kScanReportName, "Starting antivirus engine with virus signatures dated " + date + "\r\n\r\n");
        ResetReport(kVirusNamesName, "");
        version = "Antivirus v2, signature date " + date + "\n";

        std::uint32_t diskTotal = 0;
        (void)DiskFileList(g_strAvBaseFolder, diskTotal);
        if ((listLoaded ? RecordedTotal(list) : 0u) != diskTotal)
            return FailStart("the files of " + g_strAvEngineFolder + " do not match " + listPath);

        if (g_strAvRegisteredPath != g_strAvEngineFolder) {
            StoreRegistryText("Ukranian Antivirus center", "UNA", "Path", g_strAvEngineFolder);
            g_strAvRegisteredPath = g_strAvEngineFolder;
        }

        std::string error;
        if (!g_hAvEngine.Load(g_strAvEngineFolder + kavrin::antivirus::kEngineLibraryFile, error))
            return FailStart(error);
        std::int32_t major = 0;
        std::int32_t minor = 0;
        if (const std::int32_t code = g_hAvEngine.KernelVersion()(&major, &minor); code != 0)
            return FailStart("the engine could not start (code " + std::to_string(code) + ")");
    } catch (...) {
        return FailStart("the engine could not start (unexpected failure)");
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
        (void)FailStart(std::string("the engine has no entry point ") + kavrin::antivirus::kUnaAPIFileTestName);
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
    if (!g_bAvEngineStarted)
        return true;
    g_hAvEngine.Unload();
    g_bAvEngineStarted = false;
    return true;
}

const std::string& AntivirusStartFailure() { return g_strAvStartFailure; }

bool LastScanFailed() { return g_bAvLastScanFailed; }

Dialog_with_Logfile_and_Trigger* AntivirusEngineLog() { return g_pAvEngineLog; }
