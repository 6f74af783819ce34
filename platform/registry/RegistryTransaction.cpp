#include "platform/registry/RegistryTransaction.h"

#include "platform/registry/RegistryDatabase.h"

#include <cstdio>
#include <string>

namespace kavrin {

using registry_detail::RegistryDatabase;

namespace {
std::string SavepointName(int level)
{
    return "level" + std::to_string(level);
}
} // namespace

RegistryTransaction::RegistryTransaction() : m_lock(RegistryDatabase::Instance().Lock())
{
    auto& db = RegistryDatabase::Instance();
    if (db.depth == 0) {
        // A failure reported from here on is this batch's own.
        db.ForgetFailure();
        // IMMEDIATE: a batch that would first read and then write must not
        // find the lock taken by another writer halfway through.
        db.outerActive = db.Execute("BEGIN IMMEDIATE");
        m_active = db.outerActive;
    } else if (db.outerActive) {
        m_active = db.Execute(("SAVEPOINT " + SavepointName(db.depth + 1)).c_str());
    }
    m_level = ++db.depth;
    m_failedBefore = db.failedWrites;
}

bool RegistryTransaction::Commit()
{
    if (m_done)
        return false;
    m_done = true;
    auto& db = RegistryDatabase::Instance();
    if (!m_active || db.depth != m_level)
        return false;
    if (db.failedWrites != m_failedBefore) {
        if (m_level == 1)
            std::fprintf(stderr, "registry: a batch with a failed write is dropped whole: %s\n", db.Path().c_str());
        RollBack();
        return false;
    }
    if (m_level > 1)
        return db.Execute(("RELEASE " + SavepointName(m_level)).c_str());
    if (db.Execute("COMMIT"))
        return true;
    // A failed COMMIT may leave the transaction open; end it so that the
    // next call does not run inside a dead batch.
    RollBack();
    return false;
}

void RegistryTransaction::RollBack()
{
    auto& db = RegistryDatabase::Instance();
    if (m_level > 1) {
        const std::string name = SavepointName(m_level);
        db.Execute(("ROLLBACK TO " + name).c_str());
        db.Execute(("RELEASE " + name).c_str());
    } else if (sqlite3* connection = db.Connection(); connection && !sqlite3_get_autocommit(connection)) {
        db.Execute("ROLLBACK");
    }
}

RegistryTransaction::~RegistryTransaction()
{
    auto& db = RegistryDatabase::Instance();
    // depth is 0 when the connection was reopened meanwhile (a switch of file,
    // or a child process after fork): nothing of ours is left to end.
    if (db.depth < m_level)
        return;
    if (m_active && !m_done) {
        RollBack();
        // Writes dropped on purpose fail nothing around them.
        db.failedWrites = m_failedBefore;
    }
    db.depth = m_level - 1;
    if (m_level == 1)
        db.outerActive = false;
}

} // namespace kavrin
