#include "platform/registry/RegistryDatabase.h"

#include "platform/ProgramFolder.h"
#include "platform/files/FreeSpace.h"
#include "platform/registry/GuardedFileOpen.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <pthread.h>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace kavrin::registry_detail {
namespace {

constexpr int kBusyTimeoutMs = 10000;
// What opening takes at most on disk: the write-ahead log's first pages and
// its shared-memory index.
constexpr std::uint64_t kRoomToOpen = 256u << 10;

// The registry file usually lies in the service's program folder, where
// the service's user may put a link in its place: a process of root (the
// setup) would then read and write, and create its journal beside, what
// the link leads to. So no link is followed to the file: the folder is
// taken as the administrator named it (links in that path are resolved
// here), the file itself is opened only when no link leads to it.
std::string PathWithoutFolderLinks(const std::string& path)
{
    if (path.empty() || path == ":memory:" || path.rfind("file:", 0) == 0)
        return path;
    const std::filesystem::path file(path);
    std::error_code ec;
    const std::filesystem::path folder =
        std::filesystem::canonical(file.has_parent_path() ? file.parent_path() : std::filesystem::path("."), ec);
    return ec ? path : (folder / file.filename()).string();
}

// This process's id, asked of the kernel once and again in a forked child:
// every registry call compares it with the connection's owner, and a
// getpid() per call costs a system call per value a configuration load reads.
std::atomic<pid_t> g_processId{0};

// Why an operation on the file at `path` failed: a file that root refused
// to open names itself; SQLite reports a full disk as an I/O error of its
// side files, so the disk is asked next.
std::string FailureReason(const std::string& path, const char* sqliteText)
{
    if (std::string refused = TakeRefusedOpen(); !refused.empty())
        return "keine eigene Datei, von root nicht geöffnet: " + refused; // read inside the German lines that report it
    std::string folder = std::filesystem::path(path).parent_path().string();
    if (folder.empty())
        folder = ".";
    if (NoRoomOn(folder, kRoomToOpen))
        return "kein Platz mehr auf " + folder; // read inside the German lines that report it
    return sqliteText ? sqliteText : "";
}

pid_t ThisProcess()
{
    static const bool watched = [] {
        (void)::pthread_atfork(nullptr, nullptr, [] { g_processId = ::getpid(); });
        g_processId = ::getpid();
        return true;
    }();
    (void)watched;
    return g_processId;
}

// Key numbers are AUTOINCREMENT so that a deleted key's number is never given
// to a new key: handles are key numbers. Names compare without ASCII case.
// Values keep their row order, which is the order of enumeration.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS keys("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " parent INTEGER REFERENCES keys(id) ON DELETE CASCADE,"
    " name TEXT NOT NULL COLLATE NOCASE,"
    " UNIQUE(parent, name));"
    "CREATE TABLE IF NOT EXISTS vals("
    " id INTEGER PRIMARY KEY,"
    " key INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,"
    " name TEXT NOT NULL COLLATE NOCASE,"
    " type INTEGER NOT NULL,"
    " data BLOB NOT NULL,"
    " UNIQUE(key, name));"
    "INSERT OR IGNORE INTO keys(id, parent, name) VALUES(1, NULL, 'HKEY_LOCAL_MACHINE');";

// Runs sql during the open, waiting while another process holds the file.
// Switching to WAL needs the file to itself for a moment, and SQLite
// answers "locked" at once, without its busy handler, when a second process
// opens a file that the first is still setting up; the open must wait like
// every other access does instead of failing.
int ExecuteWhenFree(sqlite3* db, const char* sql)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    for (;;) {
        const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        const int primary = rc & 0xff;
        if ((primary != SQLITE_BUSY && primary != SQLITE_LOCKED) || Clock::now() >= deadline)
            return rc;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace

RegistryDatabase& RegistryDatabase::Instance()
{
    // Never destroyed: registry calls from static destructors stay safe.
    static auto* instance = new RegistryDatabase();
    return *instance;
}

std::string RegistryDatabase::DefaultPath()
{
    if (const char* env = std::getenv("KAVRIN_REGISTRY"); env && *env)
        return env;
    return ProgramFolder() + "registry.db";
}

void RegistryDatabase::SetPath(std::string path)
{
    auto lock = Lock();
    if (depth > 0) {
        std::fprintf(stderr, "registry: cannot switch to %s inside a transaction\n", path.c_str());
        return;
    }
    Close();
    m_explicitPath = std::move(path);
    m_failedPath.clear();
}

void RegistryDatabase::CloseConnection()
{
    auto lock = Lock();
    if (depth > 0) {
        std::fprintf(stderr, "registry: cannot close %s inside a transaction\n", m_openPath.c_str());
        return;
    }
    Close();
}

std::string RegistryDatabase::Path()
{
    auto lock = Lock();
    return m_explicitPath.empty() ? DefaultPath() : m_explicitPath;
}

void RegistryDatabase::Close()
{
    if (m_db && m_ownerPid != ThisProcess()) {
        // Inherited across fork(): the parent still uses this connection and
        // its locks, so the child must neither use nor close it.
        for (auto& [sql, stmt] : m_statements)
            (void)stmt.release();
        (void)m_db.release();
    }
    m_statements.clear();
    m_db.reset();
    m_openPath.clear();
    depth = 0;
    outerActive = false;
}

sqlite3* RegistryDatabase::Connection()
{
    if (m_db && m_ownerPid != ThisProcess())
        Close();
    if (!m_db)
        Open();
    return m_db.get();
}

void RegistryDatabase::Open()
{
    const std::string path = m_explicitPath.empty() ? DefaultPath() : m_explicitPath;
    if (!GuardFileOpens() && ::geteuid() == 0) {
        m_lastFailure = "root cannot check the files the database opens";
        if (m_failedPath != path) {
            std::fprintf(stderr, "registry: cannot open %s: %s\n", path.c_str(), m_lastFailure.c_str());
            m_failedPath = path;
        }
        return;
    }
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(PathWithoutFolderLinks(path).c_str(), &raw,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW, nullptr);
    std::unique_ptr<sqlite3, ConnectionCloser> db(raw);
    auto fail = [&](const char* what) {
        m_lastFailure = FailureReason(path, db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(rc));
        if (m_failedPath != path) {
            std::fprintf(stderr, "registry: cannot %s %s: %s\n", what, path.c_str(), m_lastFailure.c_str());
            m_failedPath = path;
        }
    };
    if (rc != SQLITE_OK) {
        fail("open");
        return;
    }
    sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
    sqlite3_extended_result_codes(db.get(), 1);
    // WAL lets readers run beside a writer; FULL makes each commit durable
    // with one sync of the log.
    if (ExecuteWhenFree(db.get(), "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;") !=
        SQLITE_OK) {
        fail("prepare");
        return;
    }
    // Two processes may create a fresh file at once: the write lock taken
    // first makes the second see the finished tables.
    const bool created = ExecuteWhenFree(db.get(), "BEGIN IMMEDIATE") == SQLITE_OK &&
                         sqlite3_exec(db.get(), kSchema, nullptr, nullptr, nullptr) == SQLITE_OK &&
                         sqlite3_exec(db.get(), "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!created) {
        sqlite3_exec(db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        // A file this process may only read still serves its reads.
        if (sqlite3_exec(db.get(), "SELECT 1 FROM keys WHERE id = 1", nullptr, nullptr, nullptr) != SQLITE_OK) {
            fail("set up");
            return;
        }
    }
    m_db = std::move(db);
    m_ownerPid = ThisProcess();
    m_openPath = path;
    m_failedPath.clear();
}

StatementUse RegistryDatabase::Prepare(const char* sql)
{
    sqlite3* db = Connection();
    if (!db)
        return StatementUse(nullptr);
    auto it = m_statements.find(sql);
    if (it == m_statements.end()) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
            Report("prepare a statement");
            sqlite3_finalize(stmt);
            return StatementUse(nullptr);
        }
        it = m_statements.emplace(sql, stmt).first;
    }
    return StatementUse(it->second.get());
}

bool RegistryDatabase::Execute(const char* sql)
{
    sqlite3* db = Connection();
    if (!db)
        return false;
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        Report(sql);
        return false;
    }
    return true;
}

void RegistryDatabase::Report(const char* what)
{
    m_lastFailure = m_db ? FailureReason(m_openPath, sqlite3_errmsg(m_db.get())) : "not open";
    std::fprintf(stderr, "registry: %s failed on %s: %s\n", what, m_openPath.c_str(), m_lastFailure.c_str());
}

} // namespace kavrin::registry_detail
