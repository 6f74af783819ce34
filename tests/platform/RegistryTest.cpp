/*
 * Checks the registry store through its public calls: keys and values, nested transactions,
 * failing writes, and the choice of the file behind it. Each test first sets up its own
 * RegistryTestFolder, then gets key handles and passes them to the value calls. A
 * RegistryTransaction groups the calls made while it lives, and leaving its block without Commit
 * rolls them back. Where a test needs a view from outside the store, it opens the same file
 * through SQLite directly.
 */
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryTransaction.h"
#include "tests/platform/RegistryTestFolder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace err = kavrin::registry_error;
using namespace kavrin;

namespace {

// Copies just the characters, with no terminating zero, so "1" is stored as one byte and
// comparisons with read data are exact.
std::vector<std::uint8_t> Bytes(std::string_view s)
{
    return {s.begin(), s.end()};
}

// Uses EXPECT because an ASSERT can't return from a function that has a result. After a failure
// the test therefore runs on with whatever handle the call left.
HKEY Create(std::string_view path)
{
    HKEY key;
    EXPECT_EQ(RegistryCreateKey(HKEY_LOCAL_MACHINE, path, key), err::Success) << path;
    return key;
}

} // namespace

TEST(Registry, KeysAreCreatedOnDemandAndNamedWithoutCase)
{
    test::RegistryTestFolder reg;
    HKEY missing;
    EXPECT_EQ(RegistryOpenKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kavrin", missing), err::FileNotFound);

    // One call makes all three levels; the failed open above shows that at least one of them was
    // missing.
    const HKEY general = Create("SOFTWARE\\Kavrin\\General");
    HKEY again;
    ASSERT_EQ(RegistryOpenKey(HKEY_LOCAL_MACHINE, "software\\KAVRIN\\general", again), err::Success);
    // Two handles compare equal when they stand for the same key, however the path to it was
    // written.
    EXPECT_EQ(again, general);
    // Empty levels are skipped: "" is the key itself.
    ASSERT_EQ(RegistryOpenKey(general, "", again), err::Success);
    EXPECT_EQ(again, general);
    // The leading, doubled and trailing backslashes drop out, leaving SOFTWARE and kavrin. The
    // existing key is opened in spite of the other case, which is why the listing below finds
    // General under it.
    ASSERT_EQ(RegistryCreateKey(HKEY_LOCAL_MACHINE, "\\SOFTWARE\\\\kavrin\\", again), err::Success);

    std::vector<std::string> names;
    ASSERT_EQ(RegistryEnumKeys(again, names), err::Success);
    EXPECT_EQ(names, std::vector<std::string>{"General"}) << "the name keeps the case it was created with";

    Create("SOFTWARE\\Kavrin\\b");
    Create("SOFTWARE\\Kavrin\\A");
    Create("SOFTWARE\\Kavrin\\c");
    ASSERT_EQ(RegistryEnumKeys(again, names), err::Success);
    // Made in the order General, b, A, c, but listed by name without regard to case. A plain byte
    // order would give A, General, b, c.
    EXPECT_EQ(names, (std::vector<std::string>{"A", "b", "c", "General"}));

    ASSERT_EQ(RegistryEnumKeys(general, names), err::Success);
    EXPECT_TRUE(names.empty());
    // A default-built handle is refused and isn't taken for a root key.
    EXPECT_EQ(RegistryCreateKey(HKEY(), "x", again), err::InvalidHandle);
}

TEST(Registry, ValuesKeepTypeBytesNameAndOrder)
{
    test::RegistryTestFolder reg;
    const HKEY key = Create("SOFTWARE\\Kavrin\\SMTP");
    // The zeros at the start and in the middle would cut the data short if it were handled as a C
    // string.
    const auto binary = std::vector<std::uint8_t>{0, 1, 0, 255};
    ASSERT_EQ(RegistrySetValue(key, "Server", REG_SZ, Bytes("mail.example")), err::Success);
    ASSERT_EQ(RegistrySetValue(key, "Empty", REG_SZ, {}), err::Success);
    ASSERT_EQ(RegistrySetValue(key, "Blob", REG_BINARY, binary), err::Success);
    // The type is stored as a plain number and comes back unchanged, even when it is none of the
    // REG_ constants.
    ASSERT_EQ(RegistrySetValue(key, "Odd", 0x12345678u, Bytes("x")), err::Success);
    // Overwriting under another case keeps the first name and the place.
    ASSERT_EQ(RegistrySetValue(key, "SERVER", REG_DWORD, std::vector<std::uint8_t>{25, 0, 0, 0}), err::Success);

    RegistryValueData v;
    ASSERT_EQ(RegistryQueryValue(key, "server", v), err::Success);
    EXPECT_EQ(v.name, "Server");
    EXPECT_EQ(v.type, REG_DWORD);
    EXPECT_EQ(v.data, (std::vector<std::uint8_t>{25, 0, 0, 0}));
    ASSERT_EQ(RegistryQueryValue(key, "Empty", v), err::Success);
    EXPECT_EQ(v.type, REG_SZ);
    EXPECT_TRUE(v.data.empty());
    ASSERT_EQ(RegistryQueryValue(key, "blob", v), err::Success);
    EXPECT_EQ(v.data, binary);
    EXPECT_EQ(RegistryQueryValue(key, "Nothing", v), err::FileNotFound);

    std::vector<RegistryValueData> all;
    ASSERT_EQ(RegistryEnumValues(key, all), err::Success);
    // Five writes leave four values, since "SERVER" replaced "Server". Values keep the order of
    // their first writing, unlike subkeys, which are sorted by name.
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].name, "Server");
    EXPECT_EQ(all[1].name, "Empty");
    EXPECT_EQ(all[2].name, "Blob");
    EXPECT_EQ(all[3].name, "Odd");
    EXPECT_EQ(all[3].type, 0x12345678u);

    EXPECT_EQ(RegistryDeleteValue(key, "EMPTY"), err::Success);
    // The first delete matched under another case, so the name is gone under this spelling as
    // well.
    EXPECT_EQ(RegistryDeleteValue(key, "Empty"), err::FileNotFound);
    ASSERT_EQ(RegistryEnumValues(key, all), err::Success);
    EXPECT_EQ(all.size(), 3u);
}

TEST(Registry, DeletingKeys)
{
    test::RegistryTestFolder reg;
    const HKEY parent = Create("SOFTWARE\\Kavrin\\POP3");
    const HKEY child = Create("SOFTWARE\\Kavrin\\POP3\\1");
    // This value shows further down that values don't protect a key from deletion; subkeys do.
    ASSERT_EQ(RegistrySetValue(child, "Server", REG_SZ, Bytes("pop")), err::Success);

    EXPECT_EQ(RegistryDeleteKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kavrin\\POP3"), err::AccessDenied)
        << "a key with subkeys stays";
    EXPECT_EQ(RegistryDeleteKey(parent, "2"), err::FileNotFound);
    // An empty path names the key itself when opening, but deleting refuses it, so a subkey name
    // that turns out empty can't remove the parent.
    EXPECT_EQ(RegistryDeleteKey(parent, ""), err::InvalidParameter);
    ASSERT_EQ(RegistryDeleteKey(parent, "1"), err::Success);

    // The old handle now fails instead of reaching a new key of the same name.
    RegistryValueData v;
    EXPECT_EQ(RegistryQueryValue(child, "Server", v), err::KeyDeleted);
    EXPECT_EQ(RegistrySetValue(child, "Server", REG_SZ, Bytes("x")), err::KeyDeleted);
    const HKEY recreated = Create("SOFTWARE\\Kavrin\\POP3\\1");
    // A recreated key gets a handle of its own. That difference lets the store tell users of the
    // deleted key from users of the new one.
    EXPECT_NE(recreated, child);
    EXPECT_EQ(RegistryQueryValue(recreated, "Server", v), err::FileNotFound) << "values went with the key";
    // Flushing looks at the handle too, so a deleted key is reported here just as for reads and
    // writes.
    EXPECT_EQ(RegistryFlushKey(child), err::KeyDeleted);
    EXPECT_EQ(RegistryFlushKey(recreated), err::Success);
}

TEST(Registry, TransactionsCommitRollBackAndNest)
{
    test::RegistryTestFolder reg;
    const HKEY key = Create("SOFTWARE\\Kavrin\\General");
    // Any error counts as "not there", not just a missing value, so a true result is the stronger
    // evidence.
    auto has = [&](const char* name) {
        RegistryValueData v;
        return RegistryQueryValue(key, name, v) == err::Success;
    };
    {
        RegistryTransaction tx;
        EXPECT_TRUE(tx.active());
        ASSERT_EQ(RegistrySetValue(key, "dropped", REG_SZ, Bytes("1")), err::Success);
        EXPECT_TRUE(has("dropped")) << "a transaction sees its own writes";
    }
    EXPECT_FALSE(has("dropped"));
    {
        RegistryTransaction outer;
        ASSERT_EQ(RegistrySetValue(key, "outer", REG_SZ, Bytes("1")), err::Success);
        {
            // Ends without Commit and takes back its own write alone; "outer", written one level
            // up, survives.
            RegistryTransaction inner;
            ASSERT_EQ(RegistrySetValue(key, "innerDropped", REG_SZ, Bytes("1")), err::Success);
        }
        {
            RegistryTransaction inner;
            ASSERT_EQ(RegistrySetValue(key, "innerKept", REG_SZ, Bytes("1")), err::Success);
            EXPECT_TRUE(inner.Commit());
            EXPECT_FALSE(inner.Commit()) << "a second commit does nothing";
        }
        EXPECT_TRUE(outer.Commit());
    }
    EXPECT_TRUE(has("outer"));
    EXPECT_FALSE(has("innerDropped"));
    EXPECT_TRUE(has("innerKept"));
    {
        RegistryTransaction outer;
        {
            RegistryTransaction inner;
            ASSERT_EQ(RegistrySetValue(key, "lostWithOuter", REG_SZ, Bytes("1")), err::Success);
            // True here means that the inner level was merged into the outer one. Nothing is final
            // before the outermost Commit, and the outer batch then ends without one.
            EXPECT_TRUE(inner.Commit());
        }
    }
    EXPECT_FALSE(has("lostWithOuter"));
}

// A file this process may only read, as a user in the service's group
// finds it: reads go on, every kind of write reports the failure, and a
// batch with such a write does not commit.
TEST(Registry, AFileThatCannotBeWrittenFailsEveryWriteAndItsBatch)
{
    test::RegistryTestFolder reg;
    // Everything the test needs is created before the file turns read-only. The handle obtained
    // here remains valid across the reopening.
    const HKEY key = Create("SOFTWARE\\Kavrin\\SMTP");
    ASSERT_EQ(RegistrySetValue(key, "Postmaster", REG_SZ, Bytes("old@firma.example")), err::Success);
    // Gives the delete below a real key to fail on, so that the refused write is what gets
    // reported and not FileNotFound.
    Create("SOFTWARE\\Kavrin\\Old");
    ASSERT_TRUE(reg.ReopenReadOnly());

    RegistryValueData v;
    ASSERT_EQ(RegistryQueryValue(key, "Postmaster", v), err::Success);
    EXPECT_EQ(v.data, Bytes("old@firma.example"));
    HKEY created;
    EXPECT_EQ(RegistrySetValue(key, "Postmaster", REG_SZ, Bytes("new@firma.example")), err::StoreFailure);
    EXPECT_EQ(RegistryCreateKey(key, "Domains", created), err::StoreFailure);
    EXPECT_EQ(RegistryDeleteValue(key, "Postmaster"), err::StoreFailure);
    EXPECT_EQ(RegistryDeleteKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kavrin\\Old"), err::StoreFailure);
    {
        RegistryTransaction tx;
        EXPECT_TRUE(tx.active()) << "the file can still be read in one batch";
        EXPECT_EQ(RegistrySetValue(key, "Postmaster", REG_SZ, Bytes("new@firma.example")), err::StoreFailure);
        // The caller may have ignored the error of the single write; Commit repeats the bad news
        // for the batch as a whole.
        EXPECT_FALSE(tx.Commit());
    }
    {
        RegistryTransaction readOnly;
        EXPECT_EQ(RegistryQueryValue(key, "Postmaster", v), err::Success);
        EXPECT_TRUE(readOnly.Commit()) << "a batch that only reads is fine";
    }
    // Reads back the old address, so neither the single writes nor the batch changed the stored
    // value.
    ASSERT_EQ(RegistryQueryValue(key, "Postmaster", v), err::Success);
    EXPECT_EQ(v.data, Bytes("old@firma.example"));
}

// One write of a batch that the file refuses (here a trigger refuses one
// value name) takes every other write of the batch with it, through every
// level; a level dropped on purpose takes its failure with it.
TEST(Registry, ABatchWithAFailedWriteIsDroppedWhole)
{
    test::RegistryTestFolder reg;
    const HKEY key = Create("SOFTWARE\\Kavrin\\General");
    {
        // A second connection puts the trigger into the file itself, where it also applies to the
        // registry's own connection. It names the table vals and its column name, so a change to
        // either in the store must be repeated here.
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(reg.file().c_str(), &other), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other,
                               "CREATE TRIGGER refuse BEFORE INSERT ON vals WHEN NEW.name = 'Refused'"
                               " BEGIN SELECT RAISE(ABORT, 'refused'); END;",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(other);
    }
    auto has = [&](const char* name) {
        RegistryValueData v;
        return RegistryQueryValue(key, name, v) == err::Success;
    };
    {
        RegistryTransaction tx;
        ASSERT_EQ(RegistrySetValue(key, "before", REG_SZ, Bytes("1")), err::Success);
        EXPECT_EQ(RegistrySetValue(key, "Refused", REG_SZ, Bytes("1")), err::StoreFailure);
        // Writes after the refused one still succeed singly. The loss of the batch shows at
        // Commit, which is why its result has to be checked.
        ASSERT_EQ(RegistrySetValue(key, "after", REG_SZ, Bytes("1")), err::Success);
        EXPECT_FALSE(tx.Commit());
    }
    EXPECT_FALSE(has("before"));
    EXPECT_FALSE(has("after"));
    {
        RegistryTransaction outer;
        ASSERT_EQ(RegistrySetValue(key, "outer", REG_SZ, Bytes("1")), err::Success);
        {
            RegistryTransaction inner;
            EXPECT_EQ(RegistrySetValue(key, "Refused", REG_SZ, Bytes("1")), err::StoreFailure);
            // The failed inner Commit marks the outer batch as well, although the outer level's
            // own write succeeded.
            EXPECT_FALSE(inner.Commit());
        }
        EXPECT_FALSE(outer.Commit()) << "an inner batch that failed fails the outer one";
    }
    EXPECT_FALSE(has("outer"));
    {
        RegistryTransaction outer;
        ASSERT_EQ(RegistrySetValue(key, "kept", REG_SZ, Bytes("1")), err::Success);
        {
            // Leaving this level without Commit discards the refused write together with its
            // failure mark. That is how a caller can try something and still commit the rest, here
            // "kept".
            RegistryTransaction dropped;
            EXPECT_EQ(RegistrySetValue(key, "Refused", REG_SZ, Bytes("1")), err::StoreFailure);
        }
        EXPECT_TRUE(outer.Commit());
    }
    EXPECT_TRUE(has("kept"));
    // Fails outside any batch, to show that the next batch starts without an old failure mark.
    EXPECT_EQ(RegistrySetValue(key, "Refused", REG_SZ, Bytes("1")), err::StoreFailure);
    {
        RegistryTransaction later;
        ASSERT_EQ(RegistrySetValue(key, "later", REG_SZ, Bytes("1")), err::Success);
        EXPECT_TRUE(later.Commit()) << "a failure before the batch is none of its business";
    }
    EXPECT_TRUE(has("later"));
}

// The main thread holds a batch open while a second thread writes. If that write joined the batch,
// the rollback would remove "fromThread" too.
TEST(Registry, AnotherThreadWaitsForATransaction)
{
    test::RegistryTestFolder reg;
    const HKEY key = Create("SOFTWARE\\Kavrin\\General");
    std::thread other;
    {
        RegistryTransaction tx;
        // Started inside the batch, the other thread's write must land after
        // it, not inside it (where the rollback would take it away).
        other = std::thread([key] { EXPECT_EQ(RegistrySetValue(key, "fromThread", REG_SZ, Bytes("1")), err::Success); });
        // Gives the thread time to reach its write while the batch is still open. On a slow
        // machine it may arrive later; the test then still passes but proves less.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_EQ(RegistrySetValue(key, "dropped", REG_SZ, Bytes("1")), err::Success);
    }
    // The join stands after the block because the thread's write waits for the batch to end;
    // joining inside would leave both waiting for each other.
    other.join();
    RegistryValueData v;
    EXPECT_EQ(RegistryQueryValue(key, "fromThread", v), err::Success);
    EXPECT_EQ(RegistryQueryValue(key, "dropped", v), err::FileNotFound);
}

namespace {

// The values stored, as another reader of the file sees them: only what
// was committed.
long long CommittedValues(const std::filesystem::path& file)
{
    sqlite3* db = nullptr;
    // Stays -1 when the file can't be opened or queried, which keeps a failure apart from an empty
    // table with 0 rows.
    long long count = -1;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM vals", -1, &statement, nullptr) == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW)
            count = sqlite3_column_int64(statement, 0);
        // Finalizing comes before closing because sqlite3_close refuses a connection that still
        // has statements. Both calls accept null, and a failed open can still leave a handle to
        // close.
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return count;
}

} // namespace

TEST(Registry, ABatchOfThousandsOfValuesIsOneQuickTransaction)
{
    test::RegistryTestFolder reg;
    // Shaped like a large configuration save: 100 numbered subkeys of 50 values.
    constexpr int kKeys = 100;
    constexpr int kValuesPerKey = 50;
    // The counting connection is read-only and can create nothing, so the file and its table have
    // to exist before the first count.
    Create("SOFTWARE\\Kavrin");
    const long long before = CommittedValues(reg.file());
    ASSERT_GE(before, 0);
    // The measured time also includes the count made in the middle of the batch. It is printed for
    // information and no limit is checked, so a slow machine doesn't fail the test.
    const auto start = std::chrono::steady_clock::now();
    {
        RegistryTransaction tx;
        HKEY section;
        ASSERT_EQ(RegistryCreateKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kavrin\\Batch", section), err::Success);
        for (int k = 1; k <= kKeys; ++k) {
            HKEY item;
            ASSERT_EQ(RegistryCreateKey(section, std::to_string(k), item), err::Success);
            for (int i = 0; i < kValuesPerKey; ++i) {
                const std::string text = "value number " + std::to_string(i);
                ASSERT_EQ(RegistrySetValue(item, "Name" + std::to_string(i), REG_SZ, Bytes(text)), err::Success);
            }
        }
        // One transaction, so one commit to wait for: nothing of it is in
        // the file for anybody else before the commit, all of it after.
        EXPECT_EQ(CommittedValues(reg.file()), before);
        ASSERT_TRUE(tx.Commit());
    }
    const auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
    std::printf("[ figure   ] %d values in one transaction: %.1f ms\n", kKeys * kValuesPerKey, elapsed.count());
    // 100 keys of 50 values add 5000 rows. The new keys themselves don't count, since
    // CommittedValues looks at vals alone.
    EXPECT_EQ(CommittedValues(reg.file()), before + kKeys * kValuesPerKey);

    HKEY item;
    // Keys are numbered from 1, so "100" is the last one written; values are numbered from 0, so
    // its last name is Name49.
    ASSERT_EQ(RegistryOpenKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kavrin\\Batch\\100", item), err::Success);
    std::vector<RegistryValueData> values;
    ASSERT_EQ(RegistryEnumValues(item, values), err::Success);
    ASSERT_EQ(values.size(), static_cast<std::size_t>(kValuesPerKey));
    EXPECT_EQ(values.back().name, "Name49");
}

TEST(Registry, SwitchingFilesAndTheDefaultFile)
{
    test::RegistryTestFolder reg;
    Create("SOFTWARE\\InFirst");
    EXPECT_EQ(RegistryPath(), reg.file());

    // The new path takes effect at once: the same lookup now goes to a different file, which knows
    // nothing of InFirst.
    SetRegistryPath((reg.folder() / "second.db").string());
    HKEY key;
    EXPECT_EQ(RegistryOpenKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\InFirst", key), err::FileNotFound);

    // Without an explicit path: $KAVRIN_REGISTRY, else registry.db in the program folder.
    SetRegistryPath({});
    // Set after the explicit path was cleared and still honoured, so the environment is looked at
    // when the path is next needed, not when it is cleared.
    setenv("KAVRIN_REGISTRY", reg.file().c_str(), 1);
    EXPECT_EQ(RegistryPath(), reg.file());
    EXPECT_EQ(RegistryOpenKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\InFirst", key), err::Success);
    // Has to go before the program folder can be tested, because this variable comes first.
    unsetenv("KAVRIN_REGISTRY");
    setenv("KAVRIN_HOME", reg.folder().c_str(), 1);
    // Clearing again after the variables change keeps the answer from resting on the file used
    // just before.
    SetRegistryPath({});
    EXPECT_EQ(RegistryPath(), reg.folder().string() + "/registry.db");
    // The environment belongs to the whole process and would carry over into tests that run later.
    unsetenv("KAVRIN_HOME");
}

TEST(Registry, AnUnusableFileGivesErrorsNotCrashes)
{
    test::RegistryTestFolder reg;
    // SQLite can create a missing file but not a missing folder, so this path can't be opened even
    // for writing.
    SetRegistryPath((reg.folder() / "no-such-folder" / "registry.db").string());
    HKEY key;
    EXPECT_EQ(RegistryCreateKey(HKEY_LOCAL_MACHINE, "SOFTWARE", key), err::StoreFailure);
    RegistryValueData v;
    // An unusable store is reported differently from a missing value, which would be FileNotFound.
    // A caller can thus avoid taking defaults for real settings.
    EXPECT_EQ(RegistryQueryValue(HKEY_LOCAL_MACHINE, "x", v), err::StoreFailure);
    // The transaction object can still be built without a usable file. It reports itself inactive,
    // and its Commit returns false, so code that checks just the Commit also learns of the
    // failure.
    RegistryTransaction tx;
    EXPECT_FALSE(tx.active());
    EXPECT_FALSE(tx.Commit());
}
