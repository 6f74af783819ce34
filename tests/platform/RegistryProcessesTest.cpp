// Two processes on one registry file: each sees the other's committed
// writes, and read-modify-write batches of both never lose an update.
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryTransaction.h"
#include "tests/platform/RegistryTestFolder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace err = kavrin::registry_error;
using namespace kavrin;

namespace {

// A missing value, a failed read or data that isn't four bytes long counts as 0, so the first
// increment needs no counter to be set up beforehand.
std::uint32_t ReadCounter(HKEY key)
{
    RegistryValueData v;
    if (RegistryQueryValue(key, "Counter", v) != err::Success || v.data.size() != 4)
        return 0;
    // The bytes are stored lowest first: 2C 01 00 00 gives 44 + 256 = 300. The top byte is cast
    // before its shift because it would otherwise be promoted to a signed int, which a value of
    // 128 or more shifted by 24 doesn't fit.
    return v.data[0] | v.data[1] << 8 | v.data[2] << 16 | static_cast<std::uint32_t>(v.data[3]) << 24;
}

// Writes the lowest byte first, the order ReadCounter puts together again: 200 becomes C8 00 00
// 00.
bool WriteCounter(HKEY key, std::uint32_t n)
{
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                                   static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)};
    return RegistrySetValue(key, "Counter", REG_DWORD, bytes) == err::Success;
}

// Increments the counter `times` times, each in its own batch; true when all committed.
bool Increment(int times)
{
    for (int i = 0; i < times; ++i) {
        // The batch opens before the counter is read, so that the read and the write belong
        // together. With the read outside, both processes could see 5 and both write 6, losing one
        // step. Each early return drops the open batch uncommitted.
        RegistryTransaction tx;
        HKEY key;
        if (RegistryCreateKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kavrin\\Globals", key) != err::Success)
            return false;
        if (!WriteCounter(key, ReadCounter(key) + 1) || !tx.Commit())
            return false;
    }
    return true;
}

// Gives -1 when waiting fails or the child dies of a signal, so a crash can't pass for exit code
// 0.
int WaitFor(pid_t child)
{
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace

TEST(RegistryProcesses, SeeEachOthersWrites)
{
    test::RegistryTestFolder reg;
    HKEY key;
    // The parent's connection is open when it forks: the child must not use it.
    ASSERT_EQ(RegistryCreateKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kavrin\\General", key), err::Success);
    ASSERT_EQ(RegistrySetValue(key, "FromParent", REG_SZ, std::vector<std::uint8_t>{'p'}), err::Success);

    // The pipes fix the order of the steps: the child writes "FromChild" and sends "w", the parent
    // reads that value, writes "Later" and sends "g", and then the child looks for "Later".
    int toChild[2], toParent[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(toParent), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        RegistryValueData v;
        int code = 0;
        if (RegistryQueryValue(key, "FromParent", v) != err::Success || v.data != std::vector<std::uint8_t>{'p'})
            code = 1;
        else if (RegistrySetValue(key, "FromChild", REG_SZ, std::vector<std::uint8_t>{'c'}) != err::Success)
            code = 2;
        // The byte goes out even after code 1 or 2, because the parent blocks in its read until it
        // arrives.
        char go = 0;
        if (write(toParent[1], "w", 1) != 1 || read(toChild[0], &go, 1) != 1)
            code = 3;
        // The parent's second write, made while this process is running.
        else if (RegistryQueryValue(key, "Later", v) != err::Success)
            code = 4;
        // Leaving through _exit runs no destructors, so the test folder object is cleaned up in
        // the parent alone.
        _exit(code);
    }
    char done = 0;
    ASSERT_EQ(read(toParent[0], &done, 1), 1);
    RegistryValueData v;
    ASSERT_EQ(RegistryQueryValue(key, "fromchild", v), err::Success);
    EXPECT_EQ(v.data, std::vector<std::uint8_t>{'c'});
    ASSERT_EQ(RegistrySetValue(key, "Later", REG_SZ, std::vector<std::uint8_t>{'l'}), err::Success);
    ASSERT_EQ(write(toChild[1], "g", 1), 1);
    EXPECT_EQ(WaitFor(child), 0);
    for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]})
        close(fd);
}

TEST(RegistryProcesses, ConcurrentBatchesLoseNoUpdate)
{
    test::RegistryTestFolder reg;
    constexpr int kEach = 100;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(Increment(kEach) ? 0 : 1);
    EXPECT_TRUE(Increment(kEach));
    EXPECT_EQ(WaitFor(child), 0);
    HKEY key;
    ASSERT_EQ(RegistryOpenKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kavrin\\Globals", key), err::Success);
    // 100 increments from each side make 200; an overwritten update would leave a smaller number.
    EXPECT_EQ(ReadCounter(key), 2u * kEach);
}
