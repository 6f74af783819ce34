// Message file names from the daily counter in the registry.
#include "core/FormatResourceMessage.h"
#include "core/FormatText.h"
#include "core/registry/RegistryValueFunctions.h"
#include "mail/message/MessageLog.h"
#include "mail/message/MessageNumbering.h"
#include "mail/message/cMessage.h"
#include "platform/registry/RegistryTransaction.h"
#include "tests/mail/MessageTestFolder.h"
#include "tests/platform/RegistryTestFolder.h"
#include "tests/support/RecordingLog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

using kavrin::test::MessageTestFolder;

namespace {

struct Day {
    int year, month, day;
};

Day DayOf(std::time_t t)
{
    std::tm tm{};
    localtime_r(&t, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

std::string DatePrefix(Day d)
{
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", d.year, d.month, d.day);
    return buf;
}

void StoreGlobals(Day d, const std::string& number)
{
    ASSERT_TRUE(SetRegistryString("Kavrin", "Globals", "Day", std::to_string(d.day)));
    ASSERT_TRUE(SetRegistryString("Kavrin", "Globals", "Month", std::to_string(d.month)));
    ASSERT_TRUE(SetRegistryString("Kavrin", "Globals", "Year", std::to_string(d.year)));
    ASSERT_TRUE(SetRegistryString("Kavrin", "Globals", "Global_Message_Num", number));
}

std::string Global(const char* name)
{
    return GetRegistryString("Kavrin", "Globals", name, "<none>");
}

} // namespace

TEST(MessageNumbering, FirstMessageWithoutGlobalsIsNumberOneOfToday)
{
    MessageTestFolder folder;
    const Day today = DayOf(std::time(nullptr));
    cMessage m;
    EXPECT_EQ(m.GetFileName(), DatePrefix(today) + "00000001.msg");
    EXPECT_EQ(Global("Global_Message_Num"), "100") << "a block of numbers is reserved";
    EXPECT_EQ(Global("Day"), std::to_string(today.day));
    EXPECT_EQ(Global("Month"), std::to_string(today.month));
    EXPECT_EQ(Global("Year"), std::to_string(today.year));
    EXPECT_FALSE(std::filesystem::exists(m.GetFileName())) << "construction creates no file";
}

TEST(MessageNumbering, StoredDateDecidesWhetherCountingGoesOn)
{
    const std::time_t now = std::time(nullptr);
    const Day today = DayOf(now);
    const Day yesterday = DayOf(now - 24 * 3600);
    struct Case {
        const char* what;
        std::string day, month, year, number;
        std::string expectedNumber;
    } cases[] = {
        {"today", std::to_string(today.day), std::to_string(today.month), std::to_string(today.year), "41",
         "00000042"},
        {"yesterday", std::to_string(yesterday.day), std::to_string(yesterday.month),
         std::to_string(yesterday.year), "41", "00000001"},
        // Month 13 reads as January and day 0 as the 1st: a new day unless
        // today is 1 January.
        {"month 13, day 0", "0", "13", std::to_string(today.year), "41",
         (today.month == 1 && today.day == 1) ? "00000042" : "00000001"},
        {"year before 2000", std::to_string(today.day), std::to_string(today.month), "1999", "41", "00000001"},
        {"garbage", "x", "y", "z", " 41abc", "00000001"},
        // A damaged counter below zero counts on from there, its sign
        // before the eight digits.
        {"negative number", std::to_string(today.day), std::to_string(today.month), std::to_string(today.year), "-5",
         "-00000004"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MessageTestFolder folder;
        ASSERT_TRUE(SetRegistryString("Kavrin", "Globals", "Day", c.day));
        ASSERT_TRUE(SetRegistryString("Kavrin", "Globals", "Month", c.month));
        ASSERT_TRUE(SetRegistryString("Kavrin", "Globals", "Year", c.year));
        ASSERT_TRUE(SetRegistryString("Kavrin", "Globals", "Global_Message_Num", c.number));
        cMessage m;
        EXPECT_EQ(m.GetFileName(), DatePrefix(today) + c.expectedNumber + ".msg");
        EXPECT_EQ(Global("Day"), std::to_string(today.day));
    }
}

TEST(MessageNumbering, BoundaryNumbersShareTheCounter)
{
    MessageTestFolder folder;
    StoreGlobals(DayOf(std::time(nullptr)), "7");
    cMessage first;
    const std::string boundary = NextMessageNumber();
    cMessage second;
    const std::string prefix = first.GetFileName().substr(0, 8);
    EXPECT_EQ(first.GetFileName(), prefix + "00000008.msg");
    EXPECT_EQ(boundary, prefix + "00000009");
    EXPECT_EQ(second.GetFileName(), prefix + "00000010.msg");
    EXPECT_EQ(Global("Global_Message_Num"), "107");
}

TEST(MessageNumbering, TheRegistryHoldsTheReservedBlockAndARestartNeverReusesANumber)
{
    MessageTestFolder folder;
    const std::string prefix = DatePrefix(DayOf(std::time(nullptr)));
    std::vector<std::string> blockEnds;
    for (int i = 1; i <= 101; ++i) {
        EXPECT_EQ(NextMessageNumber(), prefix + FormatComposed("%0.8d", i));
        if (i == 1 || i == 100 || i == 101)
            blockEnds.push_back(Global("Global_Message_Num"));
    }
    EXPECT_EQ(blockEnds, (std::vector<std::string>{"100", "100", "200"}));
    // A crash loses what was handed out of the block: the next start goes
    // on after it.
    kavrin::ResetMessageNumbering();
    EXPECT_EQ(NextMessageNumber(), prefix + "00000201");
    EXPECT_EQ(Global("Global_Message_Num"), "300");
}

TEST(MessageNumbering, NumbersOfExistingFilesArePassedOver)
{
    // A registry that lags behind the folder (a lost write, a restored
    // backup) must not hand out the name of a queued message's file.
    MessageTestFolder folder;
    const Day today = DayOf(std::time(nullptr));
    StoreGlobals(today, "41");
    MessageTestFolder::Write(DatePrefix(today) + "00000042.msg", "queued mail\r\n");
    MessageTestFolder::Write(DatePrefix(today) + "00000043.msg", "queued mail\r\n");
    cMessage m;
    EXPECT_EQ(m.GetFileName(), DatePrefix(today) + "00000044.msg");
    EXPECT_EQ(Global("Global_Message_Num"), "143");
}

TEST(MessageNumbering, FileThatAppearsBeforeTheFirstWriteIsNeverAppendedTo)
{
    MessageTestFolder folder;
    cMessage m;
    const std::string taken = m.GetFileName();
    MessageTestFolder::Write(taken, "someone else's file\r\n");
    m.AddText("Subject: mine\r\n");
    m.FlushLines();
    EXPECT_NE(m.GetFileName(), taken);
    EXPECT_EQ(MessageTestFolder::Read(taken), "someone else's file\r\n");
    EXPECT_EQ(MessageTestFolder::Read(m.GetFileName()), "Subject: mine\r\n");
}

TEST(MessageNumbering, ANumberTakenInsideARegistryTransactionMeetsAnotherThreadsNumber)
{
    // A queue load takes numbers inside a registry transaction. Another
    // thread that takes its first number meanwhile must wait for the whole
    // transaction, not hold the counter while it waits for the registry:
    // that way both threads would wait for each other for ever.
    MessageTestFolder folder;
    std::promise<void> transactionOpen;
    std::promise<void> otherStarted;
    std::promise<std::string> inside;
    std::promise<std::string> outside;
    auto insideNumber = inside.get_future();
    auto outsideNumber = outside.get_future();
    std::thread loader([&] {
        kavrin::RegistryTransaction transaction;
        transactionOpen.set_value();
        otherStarted.get_future().wait();
        // Time for the other thread to get as far as it can.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        inside.set_value(kavrin::TakeMessageNumber(true));
        (void)transaction.Commit();
    });
    std::thread other([&] {
        transactionOpen.get_future().wait();
        otherStarted.set_value();
        outside.set_value(kavrin::TakeMessageNumber(true));
    });
    constexpr auto kLongEnough = std::chrono::seconds(20);
    if (insideNumber.wait_for(kLongEnough) != std::future_status::ready ||
        outsideNumber.wait_for(kLongEnough) != std::future_status::ready) {
        ADD_FAILURE() << "deadlock between the registry and the message counter";
        std::fflush(nullptr);
        std::_Exit(EXIT_FAILURE); // the stuck threads cannot be joined
    }
    loader.join();
    other.join();
    const std::string prefix = DatePrefix(DayOf(std::time(nullptr)));
    EXPECT_EQ(insideNumber.get(), prefix + "00000001");
    EXPECT_EQ(outsideNumber.get(), prefix + "00000002");
    EXPECT_EQ(Global("Global_Message_Num"), "100");
}

TEST(MessageNumbering, ABlockWhoseReservationDidNotCommitIsNotUsedSoARestartNeverHandsANumberOutTwice)
{
    MessageTestFolder folder;
    kavrin::test::RecordingLog log;
    struct LogScope {
        explicit LogScope(Dialog_with_Logfile_and_Trigger* sink) { kavrin::SetMessageLog(sink); }
        ~LogScope() { kavrin::SetMessageLog(nullptr); }
    } scope(&log);
    const std::string prefix = DatePrefix(DayOf(std::time(nullptr)));
    StoreGlobals(DayOf(std::time(nullptr)), "41");
    const auto registry = folder.path() / "registry.db";
    ASSERT_TRUE(kavrin::test::ReopenRegistryReadOnly(registry));

    // Names go on being handed out while the registry refuses the block,
    // each one trying to reserve again; the log says so once, with why.
    EXPECT_EQ(NextMessageNumber(), prefix + "00000042");
    EXPECT_EQ(NextMessageNumber(), prefix + "00000043");
    ASSERT_EQ(log.lines.size(), 1u);
    const std::string& line = log.lines[0];
    const std::string worded =
        FormatResourceMessage(TextId::MessageNumbersNotReserved, prefix + "00000042", registry.string(), "");
    EXPECT_TRUE(line.starts_with(worded.substr(0, worded.find("()")))) << line;
    EXPECT_NE(line.find("readonly"), std::string::npos) << line;
    EXPECT_EQ(Global("Global_Message_Num"), "41");

    // Writable again: the next number reserves a block from itself.
    kavrin::test::ReopenRegistryWritable(registry);
    EXPECT_EQ(NextMessageNumber(), prefix + "00000044");
    EXPECT_EQ(Global("Global_Message_Num"), "143");
    EXPECT_EQ(log.lines.size(), 1u);

    kavrin::ResetMessageNumbering(); // a restart
    EXPECT_EQ(NextMessageNumber(), prefix + "00000144");
}
