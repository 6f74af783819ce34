/*
 * Keeps a Windows-style registry in two SQLite tables: keys, where each row names its parent row,
 * and vals, whose rows belong to a key. A handle is just the id of a key row, so it can outlive
 * the key, and the operations find that out by looking the row up. The public functions that touch
 * the tables take the store's lock first; the ones that change rows then go through RunWrite,
 * which counts failures for the surrounding transaction. Results are registry error codes, with
 * SQLite trouble reported to the store and returned as StoreFailure.
 */
#include "platform/registry/Registry.h"

#include "platform/registry/RegistryDatabase.h"

#include <cstdio>

namespace kavrin {
namespace {

using registry_detail::RegistryDatabase;
using registry_detail::StatementUse;
namespace err = registry_error;

// Empty levels are dropped, so leading, trailing and doubled backslashes do not matter: "\A\\B\"
// gives A and B, and "\" gives nothing. The views point into the caller's text, which must outlive
// them.
std::vector<std::string_view> SplitPath(std::string_view path)
{
    std::vector<std::string_view> levels;
    while (!path.empty()) {
        const auto slash = path.find('\\');
        // Without a further backslash, slash is npos and substr takes all that is left, which is
        // the last level.
        const auto level = path.substr(0, slash);
        if (!level.empty())
            levels.push_back(level);
        if (slash == std::string_view::npos)
            break;
        path.remove_prefix(slash + 1);
    }
    return levels;
}

// Success when the handle's key exists, else why not.
long CheckKey(RegistryDatabase& db, HKEY key)
{
    // A null handle is told apart from one whose key has been deleted since, which shows only as a
    // missing row below.
    if (!key)
        return err::InvalidHandle;
    auto q = db.Prepare("SELECT 1 FROM keys WHERE id = ?1");
    if (!q.valid())
        return err::StoreFailure;
    q.Bind(1, key.id());
    switch (q.Step()) {
    case SQLITE_ROW:
        return err::Success;
    case SQLITE_DONE:
        return err::KeyDeleted;
    default:
        db.Report("look up a key");
        return err::StoreFailure;
    }
}

// The child `name` of `parent`: Success with its number, FileNotFound, or StoreFailure.
long FindChild(RegistryDatabase& db, std::int64_t parent, std::string_view name, std::int64_t& id)
{
    auto q = db.Prepare("SELECT id FROM keys WHERE parent = ?1 AND name = ?2");
    if (!q.valid())
        return err::StoreFailure;
    q.Bind(1, parent);
    q.Bind(2, name);
    switch (q.Step()) {
    case SQLITE_ROW:
        id = q.Int(0);
        return err::Success;
    case SQLITE_DONE:
        return err::FileNotFound;
    default:
        db.Report("look up a key");
        return err::StoreFailure;
    }
}

// Follows the path one level at a time, each found id becoming the parent for the next look-up.
// With A\B, A is sought under the parent and B under A. An empty path yields the parent itself,
// and result is written only when every level was found or created.
long WalkPath(RegistryDatabase& db, HKEY parent, std::string_view subkey, bool create, HKEY& result)
{
    if (const long rc = CheckKey(db, parent); rc != err::Success)
        return rc;
    std::int64_t id = parent.id();
    for (const auto level : SplitPath(subkey)) {
        std::int64_t child = 0;
        long rc = FindChild(db, id, level, child);
        // Only a missing level leads to an insert; a store failure drops through to the return
        // below.
        if (rc == err::FileNotFound && create) {
            // Another process may create the same key meanwhile: insert if
            // still missing, then look it up again.
            auto ins = db.Prepare("INSERT INTO keys(parent, name) VALUES(?1, ?2) ON CONFLICT DO NOTHING");
            if (!ins.valid())
                return err::StoreFailure;
            ins.Bind(1, id);
            ins.Bind(2, level);
            if (ins.Step() != SQLITE_DONE) {
                db.Report("create a key");
                return err::StoreFailure;
            }
            // The insert also succeeds when it added nothing because the row was already there, so
            // the id is read back by name instead of being taken from the insert.
            rc = FindChild(db, id, level, child);
        }
        if (rc != err::Success)
            return rc;
        id = child;
    }
    result = HKEY(id);
    return err::Success;
}

// Runs one write. A write that did not reach the file is counted, so that
// the transaction around it fails as a whole. Some failures (a full disk,
// an I/O error) make SQLite end the open transaction itself; a write after
// that would be kept on its own, so it is refused instead.
template <typename Write>
long RunWrite(RegistryDatabase& db, Write write)
{
    // Starts as a failure so that the refused write below is counted just like one that was tried
    // and failed.
    long rc = err::StoreFailure;
    // Autocommit being on means that no transaction is open. Inside a batch that had begun one,
    // this shows that SQLite has already rolled it back.
    if (db.depth > 0 && db.outerActive && db.Connection() && sqlite3_get_autocommit(db.Connection()))
        std::fprintf(stderr, "registry: a write after the batch broke off is refused\n");
    else
        rc = write();
    // Only store failures count. Answers such as FileNotFound or AccessDenied leave the batch
    // good, because nothing that should have been written was lost.
    if (rc == err::StoreFailure)
        ++db.failedWrites;
    return rc;
}

// Lists the rows that a query about one existing key (its id as ?1) yields,
// each made into an item by makeItem. On a failed step the list is empty
// and the store reports what was being done.
template <typename Item, typename MakeItem>
long ListRowsOfKey(HKEY key, const char* sql, const char* doing, std::vector<Item>& items, MakeItem makeItem)
{
    // Emptied before anything can fail, so a bad handle or a failed statement does not leave the
    // caller with old entries.
    items.clear();
    auto& db = RegistryDatabase::Instance();
    auto lock = db.Lock();
    if (const long rc = CheckKey(db, key); rc != err::Success)
        return rc;
    auto q = db.Prepare(sql);
    if (!q.valid())
        return err::StoreFailure;
    q.Bind(1, key.id());
    // Holds SQLite's step codes, unlike the registry code of the same name above, whose scope ends
    // with its if.
    int rc;
    while ((rc = q.Step()) == SQLITE_ROW)
        items.push_back(makeItem(q));
    // The loop ends on any code other than a row. Only SQLITE_DONE means the list is complete, so
    // a part list is thrown away.
    if (rc != SQLITE_DONE) {
        db.Report(doing);
        items.clear();
        return err::StoreFailure;
    }
    return err::Success;
}

long DeleteKey(RegistryDatabase& db, HKEY parent, std::string_view subkey)
{
    // An empty path would make WalkPath return the parent, and the delete would then hit the key
    // the caller merely started from. A path of backslashes alone counts as empty too.
    if (SplitPath(subkey).empty())
        return err::InvalidParameter;
    HKEY target;
    if (const long rc = WalkPath(db, parent, subkey, false, target); rc != err::Success)
        return rc;
    // Compared after the walk, so the root is protected whatever path led to it.
    if (target == HKEY_LOCAL_MACHINE)
        return err::AccessDenied;
    // Check and delete in one statement, so a subkey created meanwhile by
    // another process cannot be swept away with its parent.
    auto del = db.Prepare("DELETE FROM keys WHERE id = ?1 AND NOT EXISTS (SELECT 1 FROM keys WHERE parent = ?1)");
    if (!del.valid())
        return err::StoreFailure;
    del.Bind(1, target.id());
    if (del.Step() != SQLITE_DONE) {
        db.Report("delete a key");
        return err::StoreFailure;
    }
    // No row deleted means that the key still has subkeys, or that another process removed it
    // after the walk; both give AccessDenied. The count belongs to the connection's latest change,
    // so it has to be read before another write runs on it.
    return sqlite3_changes(db.Connection()) > 0 ? err::Success : err::AccessDenied;
}

long DeleteValue(RegistryDatabase& db, HKEY key, std::string_view name)
{
    if (const long rc = CheckKey(db, key); rc != err::Success)
        return rc;
    auto del = db.Prepare("DELETE FROM vals WHERE key = ?1 AND name = ?2");
    if (!del.valid())
        return err::StoreFailure;
    del.Bind(1, key.id());
    del.Bind(2, name);
    if (del.Step() != SQLITE_DONE) {
        db.Report("delete a value");
        return err::StoreFailure;
    }
    // The key was found above, so zero deleted rows means that it has no value of this name.
    return sqlite3_changes(db.Connection()) > 0 ? err::Success : err::FileNotFound;
}

// Creates the value or overwrites it in a single statement, so no separate look-up is needed. An
// overwrite changes only type and data: the row keeps its id, and with it its place in
// RegistryEnumValues, as well as the name as first stored.
long SetValue(RegistryDatabase& db, HKEY key, std::string_view name, std::uint32_t type,
              std::span<const std::uint8_t> data)
{
    if (const long rc = CheckKey(db, key); rc != err::Success)
        return rc;
    auto up = db.Prepare("INSERT INTO vals(key, name, type, data) VALUES(?1, ?2, ?3, ?4)"
                         " ON CONFLICT(key, name) DO UPDATE SET type = excluded.type, data = excluded.data");
    if (!up.valid())
        return err::StoreFailure;
    up.Bind(1, key.id());
    up.Bind(2, name);
    // Widening from unsigned keeps large types positive: 0xFFFFFFFF is bound as 4294967295, not
    // -1, and the cast on reading gives the same 32 bits back.
    up.Bind(3, static_cast<std::int64_t>(type));
    up.BindBlob(4, data);
    if (up.Step() != SQLITE_DONE) {
        db.Report("write a value");
        return err::StoreFailure;
    }
    return err::Success;
}

} // namespace

void SetRegistryPath(std::string path)
{
    RegistryDatabase::Instance().SetPath(std::move(path));
}

std::string RegistryPath()
{
    return RegistryDatabase::Instance().Path();
}

std::string RegistryLastFailure()
{
    auto& db = RegistryDatabase::Instance();
    // Held until the text has been copied into the return value, so another thread cannot change
    // it halfway.
    auto lock = db.Lock();
    return db.LastFailure();
}

void CloseRegistry()
{
    RegistryDatabase::Instance().CloseConnection();
}

// Being recursive, it can be locked again by a thread that already holds it.
std::recursive_mutex& RegistryMutex()
{
    return RegistryDatabase::Instance().Mutex();
}

// Opens the key when it already exists and creates whatever levels are missing, the ones in
// between included. Success does not tell which of the two happened.
long RegistryCreateKey(HKEY parent, std::string_view subkey, HKEY& result)
{
    auto& db = RegistryDatabase::Instance();
    auto lock = db.Lock();
    return RunWrite(db, [&] { return WalkPath(db, parent, subkey, true, result); });
}

// The same walk without creating: a missing level gives FileNotFound. Nothing is written, so it
// stays outside RunWrite and a failure here does not count against a batch.
long RegistryOpenKey(HKEY parent, std::string_view subkey, HKEY& result)
{
    auto& db = RegistryDatabase::Instance();
    auto lock = db.Lock();
    return WalkPath(db, parent, subkey, false, result);
}

// A handle holds no resource, so there is nothing to release and the store is not asked. Closing
// the handle of a deleted key succeeds; only a null handle fails.
long RegistryCloseKey(HKEY key)
{
    return key ? err::Success : err::InvalidHandle;
}

// Only confirms that the key still exists; no data is written out here.
long RegistryFlushKey(HKEY key)
{
    auto& db = RegistryDatabase::Instance();
    auto lock = db.Lock();
    return CheckKey(db, key);
}

long RegistryDeleteKey(HKEY parent, std::string_view subkey)
{
    auto& db = RegistryDatabase::Instance();
    auto lock = db.Lock();
    return RunWrite(db, [&] { return DeleteKey(db, parent, subkey); });
}

long RegistryDeleteValue(HKEY key, std::string_view name)
{
    auto& db = RegistryDatabase::Instance();
    auto lock = db.Lock();
    return RunWrite(db, [&] { return DeleteValue(db, key, name); });
}

long RegistrySetValue(HKEY key, std::string_view name, std::uint32_t type, std::span<const std::uint8_t> data)
{
    auto& db = RegistryDatabase::Instance();
    auto lock = db.Lock();
    return RunWrite(db, [&] { return SetValue(db, key, name, type, data); });
}

long RegistryQueryValue(HKEY key, std::string_view name, RegistryValueData& result)
{
    auto& db = RegistryDatabase::Instance();
    auto lock = db.Lock();
    if (!key)
        return err::InvalidHandle;
    // Reads the value without checking the key first, so a hit costs one statement; the key is
    // looked up only when no row comes back. The name is selected as well, so the caller gets it
    // as stored.
    auto q = db.Prepare("SELECT name, type, data FROM vals WHERE key = ?1 AND name = ?2");
    if (!q.valid())
        return err::StoreFailure;
    q.Bind(1, key.id());
    q.Bind(2, name);
    switch (q.Step()) {
    case SQLITE_ROW:
        // The result is filled only here, so on every other outcome the caller's structure stays
        // as it was.
        result.name = q.Text(0);
        result.type = static_cast<std::uint32_t>(q.Int(1));
        result.data = q.Blob(2);
        return err::Success;
    case SQLITE_DONE:
        // A missing value of a deleted key says so.
        return CheckKey(db, key) == err::Success ? err::FileNotFound : err::KeyDeleted;
    default:
        db.Report("read a value");
        return err::StoreFailure;
    }
}

long RegistryEnumKeys(HKEY key, std::vector<std::string>& names)
{
    // NOCASE ignores the case of ASCII letters, so alpha comes before Zeta, which plain byte order
    // would reverse. The id settles ties and keeps the order the same from call to call.
    return ListRowsOfKey(key, "SELECT name FROM keys WHERE parent = ?1 ORDER BY name COLLATE NOCASE, id",
                         "list subkeys", names, [](StatementUse& q) { return q.Text(0); });
}

long RegistryEnumValues(HKEY key, std::vector<RegistryValueData>& values)
{
    // Ordered by row id, not by name, so overwriting a value does not move it in the list.
    return ListRowsOfKey(key, "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY id", "list values", values,
                         [](StatementUse& q) {
                             // The column numbers follow the order in the SELECT (name, type,
                             // data), so the two must be changed together.
                             return RegistryValueData{q.Text(0), static_cast<std::uint32_t>(q.Int(1)), q.Blob(2)};
                         });
}

} // namespace kavrin
