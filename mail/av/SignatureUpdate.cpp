// One signature update: local list, remote list and its signature and date
// (checked before anything changes), the new set assembled and checked
// beside the engine folder and put in its place whole, the old set removed,
// the engine restarted for its version; all of it within the bounds of one
// run.
#include "mail/av/SignatureUpdate.h"

#include "core/Dialog_with_Logfile_and_Trigger.h"
#include "core/FormatResourceMessage.h"
#include "core/archive/AtomicFile.h"
#include "core/archive/FileIo.h"
#include "core/archive/UniqueFd.h"
#include "core/ccException.h"
#include "core/codec/Base64.h"
#include "core/config/Kavrin_Configuration.h"
#include "core/text/AsciiCase.h"
#include "mail/av/AntivirusEngine.h"
#include "mail/av/EngineFileList.h"
#include "mail/av/ListSignature.h"
#include "mail/av/LoadedPlugin.h"
#include "mail/av/PluginTrial.h"
#include "mail/av/SignatureAge.h"
#include "mail/av/SwapRecovery.h"
#include "platform/antivirus/EngineInterface.h"
#include "net/http/HttpGet.h"
#include "net/tls/Sha256.h"
#include "platform/pump/Clock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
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

// Whether the file holds what the list says.
bool Holds(const std::string& path, const ListedContent& listed)
{
    ListedContent content;
    return CachedFileSha256(path, content) && content.sha256 == listed.sha256 && content.size == listed.size;
}

// Gives the folder `from` the name `to` and `to` (the engine folder, which
// exists) the name `from`, in one step where the file system can. False
// with why not; then both are as they were.
bool ExchangeFolders(const std::string& from, const std::string& to, std::string& failure)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        failure = kavrin::FileErrorText(to, errno);
        return false;
    }
    // Without the exchange: the old set aside, the new one in, the old
    // one where the new one was. Nothing scans in between (one thread).
    const std::string aside = to + kAsideSuffix;
    std::error_code ec;
    std::filesystem::remove_all(aside, ec);
    if (::rename(to.c_str(), aside.c_str()) != 0) {
        failure = kavrin::FileErrorText(to, errno);
        return false;
    }
    if (::rename(from.c_str(), to.c_str()) != 0) {
        failure = kavrin::FileErrorText(to, errno);
        (void)::rename(aside.c_str(), to.c_str());
        return false;
    }
    (void)::rename(aside.c_str(), from.c_str());
    return true;
}

class UpdateRun {
public:
    UpdateRun(const Kavrin_Configuration& config, Dialog_with_Logfile_and_Trigger* log)
        : m_config(config), m_log(log), m_base(AbsoluteFolder(config.ProgramFolder)), m_host(AntivirusUpdateHost()),
          m_engine(m_base + kEngineFolderName), m_stage(m_engine + kStageSuffix), m_fetched(m_engine + kFetchedSuffix),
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
    bool FetchRemoteList(ccXML_Document& remote, std::string& text);
    bool IsNewer(const ccXML_Element& remote, const std::string& text, std::uint32_t diskTotal);
    bool InstallNewSet(const ccXML_Element& local, const ccXML_Element& remote, const std::string& text);
    bool EveryFileBound(const ccXML_Element& remote);
    bool StageFiles(const ccXML_Element& remote);
    bool StageFile(const FileListEntry& entry, const ListedContent& listed);
    bool Download(const FileListEntry& entry, const ListedContent& listed, const std::string& target);
    // One attempt: the file decoded into a temporary file as it arrives,
    // checked and renamed to `target`. "" on success, else why not.
    std::string DownloadOnce(const FileListEntry& entry, const ListedContent& listed, const std::string& target);
    void NotTaken(const ccXML_Element& remote, const std::string& why) const;
    // Removes from the fetched files every one the list does not name.
    void KeepFetchedFilesOf(const ccXML_Element& list) const;
    void Restart(std::string& version) const;

    const Kavrin_Configuration& m_config;
    Dialog_with_Logfile_and_Trigger* m_log;
    const std::string m_base;
    const std::string m_host;
    const std::string m_engine;
    const std::string m_stage;
    const std::string m_fetched;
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

// The remote list and its text, checked before anything changes: its
// signature must hold, and it must load completely and be a dated file
// list. Anything else leaves every file as it was.
bool UpdateRun::FetchRemoteList(ccXML_Document& remote, std::string& text)
{
    std::string key;
    if (!LoadPublisherKey(key))
        return false;
    const std::string url = Url(kFileListName);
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
        // Read from a temporary file of its own; "chkavlist.xml" changes
        // only with the engine folder.
        kavrin::AtomicFile file(m_base + kFileListName);
        file.Write(text);
        const bool complete = remote.Load(file.TemporaryName());
        const bool isList = complete && kavrin::LowerAscii(remote.Name) == kavrin::LowerAscii(kListRoot);
        const char* lacking = !isList || !remote.FindElement(remote.Name + "/" + kEngineFolderName) ? kEngineFolderName
                              : ListDateText(remote).empty()                                       ? kListDate
                                                                                                    : nullptr;
        if (lacking) {
            Log(FormatResourceMessage(
                TextId::AvFileListIncomplete, url,
                complete ? FormatResourceMessage(TextId::AvFileListLacksElement, kListRoot, lacking)
                         : remote.ErrorText()));
            return false;
        }
        // Taken, a list from the future would keep out every genuine list
        // until that day.
        const std::time_t now = std::time(nullptr);
        if (const std::time_t date = *ListDate(remote); IsDatedAhead(date, now)) {
            Log(FormatResourceMessage(TextId::AvFileListAhead, url, DateForLog(date), DateForLog(now)));
            return false;
        }
    } catch (const ccException& e) {
        Log(FormatResourceMessage(TextId::FileReadWriteWarning, kFileListName) + " " + e.GetReason());
        return false;
    }
    return true;
}

// A list is taken only when it is dated later than the installed one (an
// older one, even genuinely signed, would bring back an older engine), or
// when it is the installed list itself and the engine folder no longer
// matches it (a repair). An installed list dated ahead of this machine's
// clock, taken before such lists were refused, does not count.
bool UpdateRun::IsNewer(const ccXML_Element& remote, const std::string& text, std::uint32_t diskTotal)
{
    const std::string path = m_base + kFileListName;
    ccXML_Document installed;
    std::string installedText;
    if (!ReadSmallFile(path, installedText) || !installed.Load(path))
        return true;
    const std::time_t now = std::time(nullptr);
    if (const auto installedDate = ListDate(installed); installedDate && IsDatedAhead(*installedDate, now)) {
        Log(FormatResourceMessage(TextId::AvInstalledListAhead, DateForLog(*installedDate), DateForLog(now)));
        return true;
    }
    const std::string installedDate = ListDateText(installed);
    const std::string date = ListDateText(remote);
    if (date > installedDate)
        return true;
    if (text == installedText && RecordedTotal(installed) != diskTotal)
        return true;
    Log(FormatResourceMessage(TextId::AvFileListNotNewer, Url(kFileListName), date,
                              installedDate.empty() ? std::string(kUnknownDate) : installedDate));
    return false;
}

void UpdateRun::NotTaken(const ccXML_Element& remote, const std::string& why) const
{
    Log(FormatResourceMessage(TextId::AvUpdateNotTaken, ListDateText(remote), why));
}

// The fetched files wait for the set of the newest list only: those of a
// list that was replaced before its set could be taken would otherwise
// pile up run after run.
void UpdateRun::KeepFetchedFilesOf(const ccXML_Element& list) const
{
    std::set<std::string> named;
    WalkFileList(list, [&](const FileListEntry& entry) {
        if (entry.IsFile())
            if (const auto listed = ListedContentOf(list, entry.Path()))
                named.insert(listed->sha256);
        return true;
    });
    std::error_code ec;
    for (const auto& file : std::filesystem::directory_iterator(m_fetched, ec)) {
        if (named.count(file.path().filename().string()))
            continue;
        std::error_code removed;
        std::filesystem::remove_all(file.path(), removed);
        if (removed)
            Log(".. failed! " + kavrin::FileErrorText(file.path().string(), removed.value()));
    }
    (void)::rmdir(m_fetched.c_str());
}

// Every name of the list must be plain and every file bound by its SHA-256
// and size, before a byte is fetched.
bool UpdateRun::EveryFileBound(const ccXML_Element& remote)
{
    bool bound = true;
    WalkFileList(remote, [&](const FileListEntry& entry) {
        if (!IsPlainName(entry.element.Name)) {
            Log(FormatResourceMessage(TextId::AvFileNameSkipped, entry.element.Name, entry.folder));
            bound = false;
            return false;
        }
        if (entry.IsFile() && !ListedContentOf(remote, entry.Path())) {
            Log(FormatResourceMessage(TextId::AvFileNotBound, entry.Path()));
            bound = false;
        }
        return true;
    });
    return bound;
}

// Assembles the whole set in the stage: each file from the engine folder
// or the fetched files when one there holds it, else fetched now.
bool UpdateRun::StageFiles(const ccXML_Element& remote)
{
    std::error_code ec;
    std::filesystem::remove_all(m_stage, ec);
    if (::mkdir(m_stage.c_str(), 0755) != 0 || (::mkdir(m_fetched.c_str(), 0755) != 0 && errno != EEXIST)) {
        Log(kavrin::FileErrorText(m_stage, errno));
        return false;
    }
    bool complete = true;
    WalkFileList(remote, [&](const FileListEntry& entry) {
        if (!entry.IsFile()) {
            const std::string folder = m_stage + entry.Path().substr(2);
            if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
                Log(kavrin::FileErrorText(folder, errno));
                complete = false;
            }
            return true;
        }
        if (!StageFile(entry, *ListedContentOf(remote, entry.Path())))
            complete = false;
        return true;
    });
    return complete;
}

bool UpdateRun::StageFile(const FileListEntry& entry, const ListedContent& listed)
{
    const std::string target = m_stage + entry.Path().substr(2);
    const std::string fetched = m_fetched + "/" + listed.sha256;
    for (const std::string& source : {m_base + entry.Path(), fetched}) {
        if (!Holds(source, listed))
            continue;
        // A link shares the very file that was checked; a copy is checked
        // as it is written.
        std::string failure;
        if (::link(source.c_str(), target.c_str()) == 0 || CopyCheckedFile(source, target, listed.sha256, failure))
            return true;
        Log(entry.Path() + ": " + failure);
        return false;
    }
    if (!BoundsLeft()) {
        if (!m_boundsReported) {
            m_boundsReported = true;
            Log(FormatResourceMessage(TextId::AvUpdateBoundsReached, static_cast<int>(kUpdateMaxMs / 60000),
                                      static_cast<int>(kUpdateMaxBytes >> 20)));
        }
        return false;
    }
    Log("Downloading new AV file " + entry.Path());
    if (!Download(entry, listed, fetched)) {
        Log("failed - retrying later");
        return false;
    }
    if (::link(fetched.c_str(), target.c_str()) != 0) {
        std::string failure;
        if (!CopyCheckedFile(fetched, target, listed.sha256, failure)) {
            Log(entry.Path() + ": " + failure);
            return false;
        }
    }
    return true;
}

bool UpdateRun::Download(const FileListEntry& entry, const ListedContent& listed, const std::string& target)
{
    std::string failure;
    for (int attempt = 0; attempt < kDownloadAttempts && BoundsLeft(); ++attempt) {
        failure = DownloadOnce(entry, listed, target);
        if (failure.empty())
            return true;
    }
    if (!failure.empty())
        Log(entry.Path() + ": " + failure);
    return false;
}

std::string UpdateRun::DownloadOnce(const FileListEntry& entry, const ListedContent& listed,
                                    const std::string& target)
{
    std::string temporary = m_base + kDownloadTemporaryPrefix + "XXXXXX";
    const kavrin::UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd)
        return kavrin::FileErrorText(temporary, errno);
    kavrin::Base64Decoder decoder;
    std::vector<std::uint8_t> bytes;
    kavrin::tls::Sha256 hash;
    std::uint64_t size = 0;
    std::string failure;
    // Decoded bytes go to the file as each group completes; more than the
    // list says is not the listed file.
    const auto store = [&] {
        size += bytes.size();
        if (size > listed.size) {
            failure = FormatResourceMessage(TextId::NotTheListedFile);
            return false;
        }
        hash.Update(bytes);
        const bool written = kavrin::TryWriteAll(
            fd.Get(), std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        if (!written)
            failure = kavrin::FileErrorText(temporary, errno);
        bytes.clear();
        return written;
    };
    // Base64 with line ends takes well under twice the bytes it encodes.
    const std::size_t encodedBound =
        listed.size > (std::size_t{1} << 40) ? m_bytesLeft : static_cast<std::size_t>(listed.size * 2 + 4096);
    const HttpFetchResult result = Fetch("updates/" + entry.Path(), encodedBound, [&](std::string_view piece) {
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
    // A cut, stale or foreign file is not the one the signed list names;
    // one whose digest could not be made is not taken either.
    if (failure.empty()) {
        const std::string hex = hash.FinishHex();
        if (hex.empty())
            failure = hash.Failure();
        else if (size != listed.size || hex != listed.sha256)
            failure = FormatResourceMessage(TextId::NotTheListedFile);
    }
    if (failure.empty() && (::fchmod(fd.Get(), 0644) != 0 || ::fsync(fd.Get()) != 0 ||
                            ::rename(temporary.c_str(), target.c_str()) != 0))
        failure = kavrin::FileErrorText(target, errno);
    if (!failure.empty())
        ::unlink(temporary.c_str());
    return failure;
}

// The new set replaces the engine folder only whole: every file there and
// checked, the folder adding up to the list, the plug-in through its
// trial; then the folders are exchanged, the list follows, and the old set
// is removed last. Any failure leaves the engine folder and the list as
// they were.
bool UpdateRun::InstallNewSet(const ccXML_Element& local, const ccXML_Element& remote, const std::string& text)
{
    if (!EveryFileBound(remote)) {
        NotTaken(remote, FormatResourceMessage(TextId::AvSetIncomplete));
        return false;
    }
    std::error_code ec;
    const auto dropStage = [&] { std::filesystem::remove_all(m_stage, ec); };
    if (!StageFiles(remote)) {
        dropStage();
        NotTaken(remote, FormatResourceMessage(TextId::AvSetIncomplete));
        return false;
    }
    std::uint32_t staged = 0;
    ccXML_Element stagedList(kEngineFolderName);
    AddFolderToXmlTree(m_stage + "/", "", stagedList, staged);
    if (staged != RecordedTotal(remote)) {
        dropStage();
        NotTaken(remote, FormatResourceMessage(TextId::AvFilesMismatch, m_stage, Url(kFileListName)));
        return false;
    }
    const std::string pluginPath = std::string(kEngineFolderName) + "/" + kavrin::antivirus::kEngineLibraryFile;
    const auto plugin = ListedContentOf(remote, pluginPath);
    std::string failure;
    const std::string loaded = plugin ? PrepareLoadedPlugin(m_stage + "/", plugin->sha256, failure) : "";
    if (!plugin)
        failure = FormatResourceMessage(TextId::AvListNamesNoPlugin, pluginPath);
    if (loaded.empty() ||
        !PluginPassedTrial(loaded, plugin->sha256, kavrin::tls::Sha256Hex(text), m_log, failure) ||
        !ExchangeFolders(m_stage, m_engine, failure)) {
        dropStage();
        NotTaken(remote, failure);
        return false;
    }
    try {
        kavrin::AtomicFile list(m_base + kFileListName);
        list.Write(text);
        list.Commit();
    } catch (const ccException& e) {
        std::string back;
        (void)ExchangeFolders(m_stage, m_engine, back);
        dropStage();
        NotTaken(remote, e.GetReason());
        return false;
    }

    if (const auto stale = XmlDifference(local, remote)) {
        WalkFileList(*stale, [&](const FileListEntry& entry) {
            if (entry.IsFile())
                Log("Removing old AV file " + entry.Path());
            return true;
        });
        ::unlink((m_base + "del.xml").c_str());
        SaveList(*stale, "del.xml");
    }
    for (const std::string& old : {m_stage, m_engine + kAsideSuffix}) {
        std::filesystem::remove_all(old, ec);
        if (ec)
            Log(".. failed! " + kavrin::FileErrorText(old, ec.value()));
    }
    std::filesystem::remove_all(m_fetched, ec);
    if (const auto fresh = XmlDifference(remote, local)) {
        ::unlink((m_base + "new.xml").c_str());
        SaveList(*fresh, "new.xml");
    }
    return true;
}

void UpdateRun::Restart(std::string& version) const
{
    if (!StartAntivirusEngine(m_log, m_config.ProgramFolder, version))
        Log(EngineNotStartedText());
    Log("Now using " + version);
    (void)UnloadAntivirusEngine();
}

bool UpdateRun::Run(std::string& version)
{
    Log("Checking for virus signature updates...\n");
    RecoverInterruptedSwap(m_base, m_log);
    (void)::mkdir(m_engine.c_str(), 0755);
    std::uint32_t total = 0;
    const ccXML_Document local = DiskFileList(m_base, total);
    SaveList(local, "org.xml");

    ccXML_Document remote;
    std::string text;
    if (!FetchRemoteList(remote, text))
        return false;
    const bool newer = IsNewer(remote, text, total);
    const bool taken = !newer || InstallNewSet(local, remote, text);
    if (ccXML_Document installed; !newer && installed.Load(m_base + kFileListName))
        KeepFetchedFilesOf(installed);
    else if (!taken)
        KeepFetchedFilesOf(remote);
    Restart(version);
    return taken;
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
