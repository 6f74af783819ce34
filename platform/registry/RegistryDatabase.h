// The process's one connection to the registry file.
//
// Opened on first use: the file named by SetRegistryPath, else
// $KAVRIN_REGISTRY, else "registry.db" in the program folder; created with
// its tables when missing, in WAL mode with full sync (a commit is durable)
// and a busy timeout, so the service, the setup dialog and the administrator
// share one file. All use goes through Lock(): a recursive mutex that also
// spans a whole RegistryTransaction, so another thread's single calls wait
// for the transaction instead of joining it. A child process after fork()
// never touches the connection it inherited; it opens its own.
#pragma once

#include "platform/registry/SqliteStatement.h"

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>

namespace kavrin::registry_detail {

class RegistryDatabase {
public:
    static RegistryDatabase& Instance();

    [[nodiscard]] std::unique_lock<std::recursive_mutex> Lock() { return std::unique_lock(m_mutex); }
    std::recursive_mutex& Mutex() { return m_mutex; }

    // The open connection, or null when the file cannot be opened (reported
    // once per file on stderr). Call with the lock held.
    sqlite3* Connection();

    // A cached prepared statement of `sql`, or an invalid use on failure
    // (reported). Call with the lock held.
    StatementUse Prepare(const char* sql);

    // Runs statements without results (BEGIN, COMMIT, ...); true on success,
    // failures are reported. Call with the lock held.
    bool Execute(const char* sql);

    // Reports a failure of the current connection on stderr, and keeps its
    // text for LastFailure().
    void Report(const char* what);
    // Why the last failure of the file happened, as the database put it;
    // empty when none was seen since ForgetFailure().
    const std::string& LastFailure() const { return m_lastFailure; }
    void ForgetFailure() { m_lastFailure.clear(); }

    void SetPath(std::string path);
    // Closes the connection unless a transaction is open; the next use
    // opens it again.
    void CloseConnection();
    std::string Path();

    // Transaction nesting of the current connection; only RegistryTransaction
    // changes it. Call with the lock held.
    int depth = 0;
    // Whether the outermost scope did begin a transaction (a scope that could
    // not, because the file is unavailable, leaves its inner scopes inert).
    bool outerActive = false;
    // Writes that did not reach the file, counted so that the batch they
    // belong to cannot commit without them: a RegistryTransaction compares
    // the count at its start and at its commit. Call with the lock held.
    std::uint64_t failedWrites = 0;

private:
    RegistryDatabase() = default;
    void Open();
    void Close();
    static std::string DefaultPath();

    struct StatementFinalizer {
        void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
    };
    struct ConnectionCloser {
        void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
    };

    std::recursive_mutex m_mutex;
    std::string m_explicitPath;
    std::string m_openPath;
    std::string m_failedPath; // the file whose open failure was already reported
    std::string m_lastFailure;
    pid_t m_ownerPid = 0;
    std::unique_ptr<sqlite3, ConnectionCloser> m_db;
    std::map<std::string, std::unique_ptr<sqlite3_stmt, StatementFinalizer>> m_statements;
};

} // namespace kavrin::registry_detail
