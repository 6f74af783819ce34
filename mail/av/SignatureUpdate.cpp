// One signature update: local list, remote list and its signature (checked
// before anything changes), stale files out, new files in, engine restarted
// for its version; all of it within the bounds of one run.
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
#include "mail/av/ListSignature.h"
#include "net/http/HttpGet.h"
#include "platform/pump/Clock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

using namespace kavrin::av;

constexpr int kDownloadAttempts = 2;

std::int64_t g_updateMaxMs = 0;      // 0: kUpdateMaxMs
std::size_t g_updateMaxBytes = 0;    // 0: kUpdateMaxBytes
bool g_missingKeyReported = false;   // the missing key was logged since it was last seen

// Reads a small file whole; false when it cannot be read.
bool ReadSmallFile(const std::string& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream content;
    content << in.rdbuf();
    text = content.str();
    return !in.bad();
}

class UpdateRun {
public:
    UpdateRun(const Kavrin_Configuration& config, Dialog_with_Logfile_and_Trigger* log)
        : m_config(config), m_log(log), m_base(AbsoluteFolder(config.ProgramFolder)), m_host(AntivirusUpdateHost()),
          m_deadline(kavrin::NowMs() + (g_updateMaxMs > 0 ? g_updateMaxMs : kUpdateMaxMs)),
          m_bytesLeft(g_updateMaxBytes > 0 ? g_updateMaxBytes : kUpdateMaxBytes)
    {
    }

    bool Run(std::string& version);

private:
    void Log(const std::string& text) const
    {
        if (m_log)
            m_log->WriteLogLine(text);
    }
    std::string Url(const std::string& path) const { return "http://" + m_host + "/" + path; }
    // One GET within what is left of the run's bounds (and at most
    // `maxBytes`); the body goes to the sink.
    HttpFetchResult Fetch(const std::string& path, std::size_t maxBytes, const HttpBodySink& sink);
    // A small document whole; false with why in `failure`.
    bool FetchText(const std::string& path, std::size_t maxBytes, std::string& text, std::string& failure);
    bool BoundsLeft() const { return m_bytesLeft > 0 && kavrin::NowMs() < m_deadline; }
    void SaveList(const ccXML_Element& list, const std::string& name) const;
    bool LoadPublisherKey(std::string& key);
    bool FetchRemoteList(ccXML_Document& remote);
    void RemoveStaleFiles(const ccXML_Element& stale);
    bool FetchNewFiles(const ccXML_Element& fresh);
    bool Download(const FileListEntry& entry);
    // One attempt: the file decoded into a temporary file as it arrives,
    // checked and renamed into place. "" on success, else why not.
    std::string DownloadOnce(const FileListEntry& entry, std::uint32_t listed);

    const Kavrin_Configuration& m_config;
    Dialog_with_Logfile_and_Trigger* m_log;
    const std::string m_base;
    const std::string m_host;
    const std::int64_t m_deadline;
    std::size_t m_bytesLeft;
    bool m_boundsReported = false;
};

HttpFetchResult UpdateRun::Fetch(const std::string& path, std::size_t maxBytes, const HttpBodySink& sink)
{
    HttpGetLimits limits;
    limits.maxBytes = std::min(maxBytes, m_bytesLeft);
    limits.maxMs = std::max<std::int64_t>(0, m_deadline - kavrin::NowMs());
    std::size_t received = 0;
    HttpFetchResult result = HttpFetch(
        m_host, "GET " + Url(path), m_config.External_source_IP, m_config.UseHTTPProxy, m_config.HTTPProxy,
        m_config.HTTPProxyPort,
        [&](std::string_view piece) {
            received += piece.size();
            return sink(piece);
        },
        limits);
    m_bytesLeft -= std::min(received, m_bytesLeft);
    return result;
}

bool UpdateRun::FetchText(const std::string& path, std::size_t maxBytes, std::string& text, std::string& failure)
{
    text.clear();
    const HttpFetchResult result = Fetch(path, maxBytes, [&](std::string_view piece) {
        text += piece;
        return true;
    });
    failure = result.failure;
    return result.ok;
}

void UpdateRun::SaveList(const ccXML_Element& list, const std::string& name) const
{
    ccXML_Document document;
    static_cast<ccXML_Element&>(document) = list;
    if (!document.Save(m_base + name))
        Log(FormatResourceMessage(TextId::FileReadWriteWarning, name) + " " + document.ErrorText());
}

bool UpdateRun::LoadPublisherKey(std::string& key)
{
    const std::string path = m_base + kPublisherKeyName;
    if (ReadSmallFile(path, key) && !key.empty()) {
        g_missingKeyReported = false;
        return true;
    }
    if (!g_missingKeyReported) {
        g_missingKeyReported = true;
        Log(FormatResourceMessage(TextId::AvPublisherKeyMissing, path));
    }
    return false;
}

// The remote list, checked before it replaces "chkavlist.xml": its
// signature must hold, and it must load completely and be a file list.
// Anything else leaves every file as it was.
bool UpdateRun::FetchRemoteList(ccXML_Document& remote)
{
    std::string key;
    if (!LoadPublisherKey(key))
        return false;
    const std::string url = Url(kFileListName);
    std::string text;
    std::string failure;
    if (!FetchText(kFileListName, kMaxListBytes, text, failure)) {
        Log(FormatResourceMessage(TextId::AvFileListNotFetched, url, failure));
        return false;
    }
    std::string signature;
    if (!FetchText(kListSignatureName, kMaxSignatureText, signature, failure))
        failure = FormatResourceMessage(TextId::AvSignatureNotFetched) + failure;
    else
        failure = CheckFileListSignature(key, text, signature);
    if (!failure.empty()) {
        Log(FormatResourceMessage(TextId::AvFileListNotSigned, url, failure));
        return false;
    }
    try {
        kavrin::AtomicFile file(m_base + kFileListName);
        file.Write(text);
        const bool complete = remote.Load(file.TemporaryName());
        if (!complete || kavrin::LowerAscii(remote.Name) != kavrin::LowerAscii(kListRoot) ||
            !remote.FindElement(remote.Name + "/" + kEngineFolderName)) {
            Log(FormatResourceMessage(
                TextId::AvFileListIncomplete, url,
                complete ? FormatResourceMessage(TextId::AvFileListLacksElement, kListRoot, kEngineFolderName)
                         : remote.ErrorText()));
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
            if (::unlink((m_base + entry.Path()).c_str()) != 0 && errno != ENOENT)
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
            Log(FormatResourceMessage(TextId::AvFileNameSkipped, entry.element.Name, entry.folder));
            complete = false;
            return false;
        }
        if (!entry.IsFile()) {
            if (::mkdir((m_base + entry.Path()).c_str(), 0755) != 0 && errno != EEXIST)
                Log(kavrin::FileErrorText(m_base + entry.Path(), errno));
            return true;
        }
        if (!BoundsLeft()) {
            if (!m_boundsReported) {
                m_boundsReported = true;
                Log(FormatResourceMessage(TextId::AvUpdateBoundsReached, static_cast<int>(kUpdateMaxMs / 60000),
                                          static_cast<int>(kUpdateMaxBytes >> 20)));
            }
            complete = false;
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
    std::string failure;
    for (int attempt = 0; attempt < kDownloadAttempts && BoundsLeft(); ++attempt) {
        failure = DownloadOnce(entry, listed);
        if (failure.empty())
            return true;
    }
    if (!failure.empty())
        Log(entry.Path() + ": " + failure);
    return false;
}

std::string UpdateRun::DownloadOnce(const FileListEntry& entry, std::uint32_t listed)
{
    std::string temporary = m_base + "avupdate.tmp.XXXXXX";
    const kavrin::UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd)
        return kavrin::FileErrorText(temporary, errno);
    kavrin::Base64Decoder decoder;
    std::vector<std::uint8_t> bytes;
    std::uint32_t crc = kavrin::kCrc32Start;
    std::string failure;
    // Decoded bytes go to the file as each group completes.
    const auto store = [&] {
        crc = kavrin::Crc32Update(crc, bytes);
        const bool written = kavrin::TryWriteAll(
            fd.Get(), std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        if (!written)
            failure = kavrin::FileErrorText(temporary, errno);
        bytes.clear();
        return written;
    };
    const HttpFetchResult result = Fetch("updates/" + entry.Path(), m_bytesLeft, [&](std::string_view piece) {
        if (!decoder.Feed(piece, bytes)) {
            failure = FormatResourceMessage(TextId::NotBase64);
            return false;
        }
        return store();
    });
    if (failure.empty() && !result.ok)
        failure = result.failure;
    if (failure.empty() && (!decoder.Finish(bytes) || !store()))
        failure = failure.empty() ? FormatResourceMessage(TextId::NotBase64) : failure;
    // A cut or stale file would make the engine folder disagree with the
    // list; it is not put in place.
    if (failure.empty() && ~crc != listed)
        failure = FormatResourceMessage(TextId::NotTheListedFile);
    const std::string target = m_base + entry.Path();
    if (failure.empty() && (::fchmod(fd.Get(), 0644) != 0 || ::fsync(fd.Get()) != 0 ||
                            ::rename(temporary.c_str(), target.c_str()) != 0))
        failure = kavrin::FileErrorText(target, errno);
    if (!failure.empty())
        ::unlink(temporary.c_str());
    return failure;
}

bool UpdateRun::Run(std::string& version)
{
    Log("Checking for virus signature updates...\n");
    (void)::mkdir((m_base + kEngineFolderName).c_str(), 0755);
    std::uint32_t total = 0;
    const ccXML_Document local = DiskFileList(m_base, total);
    SaveList(local, "org.xml");

    ccXML_Document remote;
    if (!FetchRemoteList(remote))
        return false;

    if (const auto stale = XmlDifference(local, remote)) {
        RemoveStaleFiles(*stale);
        ::unlink((m_base + "del.xml").c_str());
        SaveList(*stale, "del.xml");
    }
    bool complete = true;
    if (const auto fresh = XmlDifference(remote, local)) {
        complete = FetchNewFiles(*fresh);
        ::unlink((m_base + "new.xml").c_str());
        SaveList(*fresh, "new.xml");
    }

    if (!StartAntivirusEngine(m_log, m_config.ProgramFolder, version))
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

void SetUpdateBoundsForTests(std::int64_t maxMs, std::size_t maxBytes)
{
    g_updateMaxMs = maxMs;
    g_updateMaxBytes = maxBytes;
}

} // namespace kavrin::av

bool UpdateAntivirusSignatures(const Kavrin_Configuration& config, Dialog_with_Logfile_and_Trigger* log,
                               std::string& version)
{
    return UpdateRun(config, log).Run(version);
}
