// One signature update: local list, remote list (checked before anything
// changes), stale files out, new files in, engine restarted for its version.
#include "mail/av/SignatureUpdate.h"

#include "core/Dialog_with_Logfile_and_Trigger.h"
#include "core/FormatResourceMessage.h"
#include "core/archive/AtomicFile.h"
#include "core/archive/FileIo.h"
#include "core/archive/UniqueFd.h"
#include "core/ccException.h"
#include "core/codec/Base64.h"
#include "core/codec/Crc32.h"
#include "core/config/Kavrin_Configuration.h"
#include "core/text/AsciiCase.h"
#include "mail/av/AntivirusEngine.h"
#include "mail/av/EngineFileList.h"
#include "net/http/HttpGet.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace kavrin::av;

constexpr int kDownloadAttempts = 2;

class UpdateRun {
public:
    UpdateRun(const Kavrin_Configuration& config, Dialog_with_Logfile_and_Trigger* log)
        : config_(config), log_(log), base_(AbsoluteFolder(config.ProgramFolder)), host_(AntivirusUpdateHost())
    {
    }

    bool Run(std::string& version);

private:
    void Log(const std::string& text) const
    {
        if (log_)
            log_->WriteLogLine(text);
    }
    std::string Fetch(const std::string& path) const
    {
        return HttpGet(host_, "GET http://" + host_ + "/" + path, config_.External_source_IP, config_.UseHTTPProxy,
                       config_.HTTPProxy, config_.HTTPProxyPort);
    }
    void SaveList(const ccXML_Element& list, const std::string& name) const;
    bool FetchRemoteList(ccXML_Document& remote);
    void RemoveStaleFiles(const ccXML_Element& stale);
    bool FetchNewFiles(const ccXML_Element& fresh);
    bool Download(const FileListEntry& entry);
    bool InstallFile(const std::string& relativePath, const std::vector<std::uint8_t>& bytes) const;

    const Kavrin_Configuration& config_;
    Dialog_with_Logfile_and_Trigger* log_;
    const std::string base_;
    const std::string host_;
};

void UpdateRun::SaveList(const ccXML_Element& list, const std::string& name) const
{
    ccXML_Document document;
    static_cast<ccXML_Element&>(document) = list;
    if (!document.Save(base_ + name))
        Log(FormatResourceMessage(TextId::FileReadWriteWarning, name) + " " + document.ErrorText());
}

// The remote list, checked before it replaces "chkavlist.xml": it must load
// completely and be a file list. Anything else leaves every file as it was.
bool UpdateRun::FetchRemoteList(ccXML_Document& remote)
{
    const std::string url = "http://" + host_ + "/" + kFileListName;
    const std::string text = Fetch(kFileListName);
    if (text == "<HTTPFAILED>") {
        Log("The antivirus file list " + url + " could not be fetched: nothing changed");
        return false;
    }
    try {
        kavrin::AtomicFile file(base_ + kFileListName);
        file.Write(text);
        const bool complete = remote.Load(file.TemporaryName());
        if (!complete || kavrin::LowerAscii(remote.Name) != kavrin::LowerAscii(kListRoot) ||
            !remote.FindElement(remote.Name + "/" + kEngineFolderName)) {
            Log("The antivirus file list " + url + " is not a complete file list (" +
                (complete ? "no " + std::string(kListRoot) + " with " + kEngineFolderName : remote.ErrorText()) +
                "): nothing changed");
            return false;
        }
        file.Commit();
    } catch (const ccException& e) {
        Log(FormatResourceMessage(TextId::FileReadWriteWarning, kFileListName) + " " + e.GetReason());
        return false;
    }
    return true;
}

void UpdateRun::RemoveStaleFiles(const ccXML_Element& stale)
{
    WalkFileList(stale, [&](const FileListEntry& entry) {
        if (entry.IsFile()) {
            Log("Removing old AV file " + entry.Path());
            if (::unlink((base_ + entry.Path()).c_str()) != 0 && errno != ENOENT)
                Log(".. failed!");
        }
        return true;
    });
}

bool UpdateRun::FetchNewFiles(const ccXML_Element& fresh)
{
    bool complete = true;
    WalkFileList(fresh, [&](const FileListEntry& entry) {
        if (!IsPlainName(entry.element.Name)) {
            Log("Skipped the antivirus file name \"" + entry.element.Name + "\" in " + entry.folder +
                ": not a plain name");
            complete = false;
            return false;
        }
        if (!entry.IsFile()) {
            if (::mkdir((base_ + entry.Path()).c_str(), 0755) != 0 && errno != EEXIST)
                Log(kavrin::FileErrorText(base_ + entry.Path(), errno));
            return true;
        }
        Log("Downloading new AV file " + entry.Path());
        if (!Download(entry)) {
            Log("failed - retrying later");
            complete = false;
        }
        return true;
    });
    return complete;
}

bool UpdateRun::Download(const FileListEntry& entry)
{
    const auto listed = static_cast<std::uint32_t>(entry.element.GetIntValue());
    for (int attempt = 0; attempt < kDownloadAttempts; ++attempt) {
        const std::string text = Fetch("updates/" + entry.Path());
        std::vector<std::uint8_t> bytes;
        if (!DecodeBase64(text, bytes))
            continue;
        // A cut or stale file would make the engine folder disagree with
        // the list; it is not put in place.
        if (~kavrin::Crc32Update(kavrin::kCrc32Start, bytes) != listed)
            continue;
        if (InstallFile(entry.Path(), bytes))
            return true;
    }
    return false;
}

bool UpdateRun::InstallFile(const std::string& relativePath, const std::vector<std::uint8_t>& bytes) const
{
    std::string temporary = base_ + "avupdate.tmp.XXXXXX";
    const kavrin::UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd) {
        Log(kavrin::FileErrorText(temporary, errno));
        return false;
    }
    const std::string target = base_ + relativePath;
    const bool written = kavrin::TryWriteAll(fd.Get(), std::string_view(reinterpret_cast<const char*>(bytes.data()),
                                                                         bytes.size())) &&
                         ::fchmod(fd.Get(), 0644) == 0 && ::fsync(fd.Get()) == 0;
    if (!written || ::rename(temporary.c_str(), target.c_str()) != 0) {
        Log(kavrin::FileErrorText(target, errno));
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

bool UpdateRun::Run(std::string& version)
{
    Log("Checking for virus signature updates...\n");
    (void)::mkdir((base_ + kEngineFolderName).c_str(), 0755);
    std::uint32_t total = 0;
    const ccXML_Document local = DiskFileList(base_, total);
    SaveList(local, "org.xml");

    ccXML_Document remote;
    if (!FetchRemoteList(remote))
        return false;

    if (const auto stale = XmlDifference(local, remote)) {
        RemoveStaleFiles(*stale);
        ::unlink((base_ + "del.xml").c_str());
        SaveList(*stale, "del.xml");
    }
    bool complete = true;
    if (const auto fresh = XmlDifference(remote, local)) {
        complete = FetchNewFiles(*fresh);
        ::unlink((base_ + "new.xml").c_str());
        SaveList(*fresh, "new.xml");
    }

    if (!StartAntivirusEngine(log_, config_.ProgramFolder, version))
        Log(EngineNotStartedText());
    Log("Now using " + version);
    (void)UnloadAntivirusEngine();
    return complete;
}

} // namespace

namespace kavrin::av {

std::string AntivirusUpdateHost()
{
    const char* host = std::getenv("KAVRIN_AV_UPDATE_HOST");
    return host && *host ? host : kDefaultUpdateHost;
}

} // namespace kavrin::av

bool UpdateAntivirusSignatures(const Kavrin_Configuration& config, Dialog_with_Logfile_and_Trigger* log,
                               std::string& version)
{
    return UpdateRun(config, log).Run(version);
}
