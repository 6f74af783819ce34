// The antivirus engine over libclamav, as a plug-in of the engine folder
// (platform/antivirus/EngineInterface.h). Its signature databases are the
// files of the folder "db" beside the plug-in (any format libclamav loads:
// .cvd, .cld, .ndb, .hdb, ...).
//
// Compiling a signature set is the expensive part of libclamav, and the
// driver loads and unloads this plug-in around every message. So the
// plug-in is linked to stay resident once loaded (-z nodelete); the driver
// loads each version of it from a file named after its content, beside the
// databases, so a new version is a new load with an engine of its own. Its engine
// is compiled at the first start of the process and again only when the
// database folder changes: when cl_statchkdir says so, or when a file's
// inode, size or modification time (to the nanosecond, which catches a
// rewrite within the second cl_statchkdir looks at) differs. A start that
// finds the folder unchanged costs a walk of its status. A start that fails is remembered with its
// code until the databases change, so a broken set is not recompiled for
// every message either. When a newer version of the plug-in takes its
// place, the driver calls ReleaseEngine on this one: the compiled set and
// the folder's state are freed, and a later start compiles anew.
//
// Scans are bounded in file size, scanned size and time, and libclamav's
// temporary files go to a private folder (mode 0700) below $TMPDIR, made at
// the first start and removed when the process ends. libclamav's own
// messages go to standard error only when they are errors.
#include "platform/antivirus/EngineInterface.h"

#include <clamav.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr long long kMaxFileSize = 100LL * 1024 * 1024;
constexpr long long kMaxScanSize = 400LL * 1024 * 1024;
constexpr long long kMaxScanTimeMs = 120000;
constexpr const char* kDatabaseFolder = "db";
// Codes of starts that failed before libclamav had its say.
constexpr std::int32_t kNoFolder = 1001;
constexpr std::int32_t kNoTemporaryFolder = 1002;

void ClamavMessage(enum cl_msg severity, const char* fullMessage, const char*, void*)
{
    if (severity == CL_MSG_ERROR && fullMessage)
        std::fputs(fullMessage, stderr);
}

// Name, inode, size and modification time of every file of a folder.
using Fingerprint = std::vector<std::tuple<std::string, ino_t, off_t, long long, long>>;

Fingerprint FolderFingerprint(const std::string& folder)
{
    Fingerprint fingerprint;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        struct stat st {};
        if (::stat(entry.path().c_str(), &st) == 0)
            fingerprint.emplace_back(entry.path().filename().string(), st.st_ino, st.st_size,
                                     static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec);
    }
    std::sort(fingerprint.begin(), fingerprint.end());
    return fingerprint;
}

class Engine {
public:
    ~Engine()
    {
        Free();
        if (m_statValid)
            cl_statfree(&m_stat);
        if (!m_temporaryFolder.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(m_temporaryFolder, ec);
        }
    }

    std::int32_t Start()
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        if (m_statValid && cl_statchkdir(&m_stat) == 0 && FolderFingerprint(m_databases) == m_fingerprint)
            return m_lastCode;
        m_lastCode = Compile();
        return m_lastCode;
    }

    void Release()
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        Free();
        if (m_statValid)
            cl_statfree(&m_stat);
        m_statValid = false;
        m_fingerprint.clear();
        m_fingerprint.shrink_to_fit();
        m_lastCode = 0;
    }

    std::int32_t Scan(const char* path, unsigned char* result)
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        std::memset(result, 0, kavrin::antivirus::kFileTestResultSize);
        if (!m_engine)
            return m_lastCode ? m_lastCode : CL_ENULLARG;
        cl_scan_options options{};
        options.parse = ~0u;
        const char* name = nullptr;
        const cl_error_t code = cl_scanfile(path, &name, nullptr, m_engine, &options);
        if (code == CL_VIRUS) {
            result[0] = 1;
            std::strncpy(reinterpret_cast<char*>(result + 1), name ? name : "unknown",
                         kavrin::antivirus::kFileTestResultSize - 2);
            return 0;
        }
        return code == CL_CLEAN ? 0 : code;
    }

private:
    void Free()
    {
        if (m_engine)
            cl_engine_free(m_engine);
        m_engine = nullptr;
    }

    std::int32_t Compile()
    {
        if (!m_initialised) {
            cl_set_clcb_msg(ClamavMessage);
            if (const cl_error_t code = cl_init(CL_INIT_DEFAULT); code != CL_SUCCESS)
                return code;
            m_initialised = true;
        }
        if (m_databases.empty() && !FindDatabases())
            return kNoFolder;
        if (std::error_code ec; !std::filesystem::is_directory(m_databases, ec))
            return kNoFolder;
        if (m_temporaryFolder.empty() && !MakeTemporaryFolder())
            return kNoTemporaryFolder;

        // The folder's state before the load: a change during it shows at
        // the next start and compiles once more.
        if (m_statValid)
            cl_statfree(&m_stat);
        m_statValid = false;
        std::memset(&m_stat, 0, sizeof m_stat);
        m_fingerprint = FolderFingerprint(m_databases);
        if (const cl_error_t code = cl_statinidir(m_databases.c_str(), &m_stat); code != CL_SUCCESS)
            return code;
        m_statValid = true;

        Free();
        cl_engine* engine = cl_engine_new();
        if (!engine)
            return CL_EMEM;
        cl_engine_set_num(engine, CL_ENGINE_MAX_FILESIZE, kMaxFileSize);
        cl_engine_set_num(engine, CL_ENGINE_MAX_SCANSIZE, kMaxScanSize);
        cl_engine_set_num(engine, CL_ENGINE_MAX_SCANTIME, kMaxScanTimeMs);
        cl_engine_set_str(engine, CL_ENGINE_TMPDIR, m_temporaryFolder.c_str());
        unsigned int signatures = 0;
        cl_error_t code = cl_load(m_databases.c_str(), engine, &signatures, CL_DB_STDOPT);
        if (code == CL_SUCCESS)
            code = cl_engine_compile(engine);
        if (code != CL_SUCCESS) {
            cl_engine_free(engine);
            return code;
        }
        m_engine = engine;
        return 0;
    }

    // The "db" folder beside this plug-in's own file.
    bool FindDatabases()
    {
        Dl_info info{};
        if (!::dladdr(reinterpret_cast<void*>(&ClamavMessage), &info) || !info.dli_fname)
            return false;
        const std::filesystem::path self = std::filesystem::absolute(info.dli_fname);
        m_databases = (self.parent_path() / kDatabaseFolder).string();
        return true;
    }

    bool MakeTemporaryFolder()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kavrin-clamav-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            return false;
        m_temporaryFolder = pattern;
        return true;
    }

    std::mutex m_lock;
    bool m_initialised = false;
    std::string m_databases;
    std::string m_temporaryFolder;
    cl_stat m_stat{};
    bool m_statValid = false;
    Fingerprint m_fingerprint;
    cl_engine* m_engine = nullptr;
    std::int32_t m_lastCode = 0;
};

Engine& TheEngine()
{
    static Engine engine;
    return engine;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) std::int32_t GetKernelVersion(std::int32_t* major, std::int32_t* minor)
{
    try {
        const std::int32_t code = TheEngine().Start();
        if (major)
            *major = static_cast<std::int32_t>(cl_retflevel());
        if (minor)
            *minor = 0;
        return code;
    } catch (...) {
        return CL_EMEM;
    }
}

__attribute__((visibility("default"))) std::int32_t UnaAPIFileTest(const char* path, std::int32_t, std::int32_t,
                                                                  unsigned char* result)
{
    if (!path || !result)
        return CL_ENULLARG;
    try {
        return TheEngine().Scan(path, result);
    } catch (...) {
        return CL_EMEM;
    }
}

__attribute__((visibility("default"))) void ReleaseEngine()
{
    try {
        TheEngine().Release();
    } catch (...) {
        // Nothing may leave the plug-in; an engine whose lock failed stays
        // as it was.
    }
}

} // extern "C"
