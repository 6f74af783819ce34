// One all-or-nothing batch of registry calls, such as a whole configuration
// load or save: its writes reach the file together, with one sync, when the
// outermost scope commits, and are dropped if it ends without Commit().
//
// Scopes nest: an inner scope that commits merges into the outer one; an
// inner scope that ends without Commit() undoes only its own writes. The
// outermost scope takes the file's write lock at once (waiting for another
// process's batch up to the busy timeout), so a load sees one consistent
// state and a save never fails halfway on a lock. While a scope is open its
// thread owns the registry; other threads' calls wait for it to end.
// A scope must end on the thread that opened it, in reverse order of opening.
// When the file is unavailable the scope is inert and Commit() says false.
// A write of the scope that did not reach the file (Registry.h reports it
// as StoreFailure) makes the whole scope fail: Commit() drops its writes
// and says false, and so does the Commit() of every scope around it.
#pragma once

#include <cstdint>
#include <mutex>

namespace kavrin {

class RegistryTransaction {
public:
    RegistryTransaction();
    ~RegistryTransaction();
    RegistryTransaction(const RegistryTransaction&) = delete;
    RegistryTransaction& operator=(const RegistryTransaction&) = delete;

    // Makes this scope's writes part of the enclosing scope, or durable when
    // this is the outermost one. False, with every write of the scope
    // dropped, when one of them failed or the file failed; false too when
    // the scope was inert, and on a second call.
    [[nodiscard]] bool Commit();

    // Whether the scope really runs inside a transaction.
    bool active() const { return m_active; }

private:
    void RollBack();

    std::unique_lock<std::recursive_mutex> m_lock;
    int m_level = 0;
    bool m_active = false; // began a transaction or savepoint
    bool m_done = false;
    std::uint64_t m_failedBefore = 0; // the failed writes counted before this scope
};

} // namespace kavrin
