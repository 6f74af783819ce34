// The log writer: line form, the file (CR LF, one append per line), the
// 100-line backlog and its sinks, daily files across midnight, and cutting
// the single file at a line boundary.
#include "core/FormatResourceMessage.h"
#include "core/archive/AtomicFile.h"
#include "core/config/Kavrin_Configuration.h"
#include "core/registry/RegistryValueFunctions.h"
#include "platform/registry/Registry.h"
#include "service/log/LogWriter.h"
#include "tests/platform/RegistryTestFolder.h"
#include "tests/support/LocalTime.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using kavrin::LogWriter;
using kavrin::test::LocalTime;
namespace fs = std::filesystem;

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

class RecordingSink : public kavrin::LogLineSink {
public:
    void PublishLogLine(const std::string& line) override { lines.push_back(line); }
    void ReplayBacklog(const std::deque<std::string>& backlog) override { replayed = backlog; }
    std::vector<std::string> lines;
    std::deque<std::string> replayed;
};

class LogWriterTest : public ::testing::Test {
protected:
    LogWriterTest() : writer(config, folder.path().string() + "/")
    {
        kavrin::SetRegistryPath(folder / "registry.db");
        writer.SetClock([this] { return now; });
    }
    ~LogWriterTest() override { kavrin::SetRegistryPath({}); }

    std::string LogPath(const std::string& name = "KavrinSrv.log") const { return folder / name; }

    kavrin::test::TempFolder folder;
    Kavrin_Configuration config;
    LogWriter writer;
    std::time_t now = LocalTime(2024, 3, 7, 9, 5, 2);
};

TEST_F(LogWriterTest, LineIsTimeStampColonTextWithOneTrailingLineFeedDropped)
{
    const std::string stamp = "Thu Mar  7 09:05:02 2024";
    EXPECT_EQ(LogWriter::TimeStamp(now), stamp);

    writer.WriteLogLine("Starte Kavrin");
    writer.WriteLogLine("Starte Kavrin\n");
    writer.WriteLogLine("with CR\r\n");
    writer.WriteLogLine("");
    writer.WriteLogLine("two\nlines");

    EXPECT_EQ(ReadFile(LogPath()), stamp + ": Starte Kavrin\r\n" + stamp + ": Starte Kavrin\r\n" + stamp +
                                       ": with CR\r\n" + stamp + ": \r\n" + stamp + ": two\\nlines\r\n");
    const auto backlog = writer.Backlog();
    ASSERT_EQ(backlog.size(), 5u);
    EXPECT_EQ(backlog[0], stamp + ": Starte Kavrin\n");
    EXPECT_EQ(backlog[2], stamp + ": with CR\n");

    // The stamp is the second of the line, the one before it or not.
    ++now;
    writer.WriteLogLine("one second later");
    EXPECT_EQ(writer.Backlog().back(), "Thu Mar  7 09:05:03 2024: one second later\n");
    now -= 60;
    writer.WriteLogLine("clock set back");
    EXPECT_EQ(writer.Backlog().back(), "Thu Mar  7 09:04:03 2024: clock set back\n");
}

// Text from a peer (an administrator's line, a mail's subject, a server's
// reply) reaches the file, the backlog and every sink as one line with its
// control characters spelled out: it can neither forge a dated line nor
// send escape sequences to a terminal that shows the log.
TEST_F(LogWriterTest, PeerTextStaysOneVisibleLineEverywhere)
{
    RecordingSink withBacklog;
    RecordingSink after;
    writer.AddSink(withBacklog, LogWriter::SinkOrder::WithBacklog);
    writer.AddSink(after, LogWriter::SinkOrder::AfterBacklog);
    const std::string stamp = LogWriter::TimeStamp(now);
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"hallo\n" + stamp + ": Kavrin Dienst beendet", "hallo\\n" + stamp + ": Kavrin Dienst beendet"},
        {"a\rb\r\nc\td", "a\\rb\\r\\nc\\td"},
        {"Betreff \x1b[2J\x1b]0;x\x07 \x7f", "Betreff \\x1B[2J\\x1B]0;x\\x07 \\x7F"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
        {"Gr\xFC\xDF" "e", "Gr\\xFC\\xDFe"},                          // raw Latin-1
        {"Grüße € 𝄞", "Grüße € 𝄞"},                                       // valid UTF-8 stays
        {"\xC0\xAF \xED\xA0\x80 \xE2\x82", "\\xC0\\xAF \\xED\\xA0\\x80 \\xE2\\x82"}, // overlong, surrogate, cut
        {"c1 \xC2\x85 ls \xE2\x80\xA8", "c1 \\u0085 ls \\u2028"},
        {"C:\\new\\pipe", "C:\\new\\pipe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        const std::string before = ReadFile(LogPath());
        writer.WriteLogLine(c.text);
        EXPECT_EQ(ReadFile(LogPath()).substr(before.size()), stamp + ": " + c.shown + "\r\n");
        EXPECT_EQ(writer.Backlog().back(), stamp + ": " + c.shown + "\n");
        EXPECT_EQ(withBacklog.lines.back(), stamp + ": " + c.shown);
        EXPECT_EQ(after.lines.back(), stamp + ": " + c.shown);
    }
}

TEST_F(LogWriterTest, BacklogKeepsTheLastHundredLinesAndSinksSeeEveryLine)
{
    RecordingSink withBacklog;
    RecordingSink after;
    writer.AddSink(withBacklog, LogWriter::SinkOrder::WithBacklog);
    writer.AddSink(after, LogWriter::SinkOrder::AfterBacklog);
    for (int i = 1; i <= 101; ++i)
        writer.WriteLogLine("line " + std::to_string(i));

    const auto backlog = writer.Backlog();
    ASSERT_EQ(backlog.size(), LogWriter::kBacklogLines);
    EXPECT_NE(backlog.front().find(": line 2\n"), std::string::npos);
    EXPECT_NE(backlog.back().find(": line 101\n"), std::string::npos);
    ASSERT_EQ(withBacklog.lines.size(), 101u);
    ASSERT_EQ(after.lines.size(), 101u);
    EXPECT_EQ(after.lines.back(), LogWriter::TimeStamp(now) + ": line 101");

    writer.ReplayBacklog();
    EXPECT_EQ(withBacklog.replayed, backlog);
    EXPECT_TRUE(after.replayed.empty()); // only readers of the backlog replay

    writer.RemoveSink(withBacklog);
    writer.WriteLogLine("after removal");
    EXPECT_EQ(withBacklog.lines.size(), 101u);
    EXPECT_EQ(after.lines.size(), 102u);
}

TEST_F(LogWriterTest, LineStillReachesBacklogWhenTheFileCannotBeWritten)
{
    fs::create_directory(LogPath()); // a folder where the file should be
    RecordingSink sink;
    writer.AddSink(sink, LogWriter::SinkOrder::AfterBacklog);
    writer.WriteLogLine("kept anyway");
    EXPECT_EQ(writer.Backlog().size(), 1u);
    EXPECT_EQ(sink.lines.size(), 1u);
}

TEST_F(LogWriterTest, DailyFilesMoveTheOldDayAwayAndNeverReplaceADatedFile)
{
    config.Logfileoption = 1;
    config.Current_Logfile_Date = "old";
    WriteFile(LogPath(), "from before the first day\r\n");

    writer.WriteLogLine("first of 7 March"); // first line of the installation
    EXPECT_EQ(ReadFile(LogPath("KavrinSrvold.log")), "from before the first day\r\n");
    EXPECT_EQ(config.Current_Logfile_Date, "20240307");
    EXPECT_EQ(GetRegistryString("Kavrin", "General", "Current_Logfile_Date", ""), "20240307");

    now = LocalTime(2024, 3, 7, 23, 59, 59);
    writer.WriteLogLine("last of 7 March");
    now = LocalTime(2024, 3, 8, 0, 0, 1);
    writer.WriteLogLine("first of 8 March");
    const std::string day7 = ReadFile(LogPath("KavrinSrv20240307.log"));
    EXPECT_NE(day7.find("first of 7 March"), std::string::npos);
    EXPECT_NE(day7.find("last of 7 March"), std::string::npos);
    EXPECT_EQ(ReadFile(LogPath()).find("7 March"), std::string::npos);

    // The clock goes back a day: the dated file of 7 March exists already
    // and must survive; the lines go on into the current file.
    now = LocalTime(2024, 3, 7, 12, 0, 0);
    writer.WriteLogLine("clock set back");
    now = LocalTime(2024, 3, 8, 12, 0, 0);
    writer.WriteLogLine("clock right again");
    EXPECT_EQ(ReadFile(LogPath("KavrinSrv20240307.log")), day7);
    EXPECT_EQ(ReadFile(LogPath("KavrinSrv20240308.log")).find("first of 8 March") != std::string::npos, true);
}

TEST_F(LogWriterTest, SingleFileModeOnlyStoresTheNewDate)
{
    config.Logfileoption = 0;
    config.Current_Logfile_Date = "20240306";
    writer.WriteLogLine("a line");
    EXPECT_EQ(config.Current_Logfile_Date, "20240307");
    EXPECT_FALSE(fs::exists(LogPath("KavrinSrv20240306.log")));
    EXPECT_NE(ReadFile(LogPath()).find("a line"), std::string::npos);
}

// Unstored, the day would be new again at the next start: the log says
// so once, before the line that began the day.
TEST_F(LogWriterTest, ADayTheRegistryDoesNotStoreIsLoggedOnce)
{
    config.Current_Logfile_Date = "20240306";
    ASSERT_TRUE(SetRegistryString("Kavrin", "General", "Current_Logfile_Date", "20240306"));
    ASSERT_TRUE(kavrin::test::ReopenRegistryReadOnly(folder / "registry.db"));
    writer.WriteLogLine("a line");
    writer.WriteLogLine("another");
    const auto backlog = writer.Backlog();
    ASSERT_EQ(backlog.size(), 3u);
    const std::string worded = FormatResourceMessage(
        TextId::RegistryValueNotWritten, "SOFTWARE\\Kavrin\\General\\Current_Logfile_Date",
        folder / "registry.db", "");
    EXPECT_NE(backlog[0].find(worded.substr(0, worded.find("()"))), std::string::npos) << backlog[0];
    EXPECT_NE(backlog[1].find("a line"), std::string::npos);
    EXPECT_EQ(config.Current_Logfile_Date, "20240307");
}

TEST_F(LogWriterTest, TrimKeepsTheLastKilobytesFromTheNextLineOn)
{
    struct Case {
        const char* what;
        std::string content;
        int kilobytes;
        std::string expected;
    };
    const std::string line(100, 'x');
    std::string big;
    for (int i = 0; i < 30; ++i)
        big += std::to_string(i % 10) + line + "\r\n"; // 103 bytes a line, 3090 bytes
    // The last 2048 bytes start inside line 10 (offset 1042); the copy
    // begins with line 11.
    const std::string bigTail = big.substr(11 * 103);
    // A start exactly at the first byte of a line still skips that line.
    const std::string exact = std::string(1023, 'a') + "\n" + std::string(1020, 'b') + "\n" + "cc\n";
    const Case cases[] = {
        {"shorter than the limit: copied whole", "short\r\nlines\r\n", 1, "short\r\nlines\r\n"},
        {"cut at a line boundary", big, 2, bigTail},
        {"limit 0: empty", big, 0, ""},
        {"no line feed in the kept part: empty", std::string(5000, 'y'), 1, ""},
        {"start at a line's first byte skips it", exact, 1, "cc\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(LogPath(), c.content);
        config.Logfileoption = 0;
        writer.TrimLogFile("KavrinSrv.log", c.kilobytes);
        EXPECT_EQ(ReadFile(LogPath()), c.expected);
        for (const auto& temporary : kavrin::AtomicFile::TemporaryNames(LogPath()))
            EXPECT_FALSE(fs::exists(temporary)) << "no copy is left behind";
    }
}

TEST_F(LogWriterTest, TrimNeverWritesThroughAFileItDidNotMake)
{
    const std::string victim = LogPath("victim.txt");
    WriteFile(victim, "precious");
    const auto temporaries = kavrin::AtomicFile::TemporaryNames(LogPath());
    // The old fixed name and the writer's first name lead elsewhere.
    fs::create_symlink(victim, LogPath("new__KavrinSrv.log"));
    fs::create_symlink(victim, temporaries[0]);
    std::string content;
    for (int i = 0; i < 40; ++i)
        content += std::string(99, 'a' + i % 26) + "\r\n";
    WriteFile(LogPath(), content);
    config.Logfileoption = 0;
    writer.TrimLogFile("KavrinSrv.log", 1);
    // 101 bytes a line: the last 1024 bytes begin inside line 29, so line 30 is the first kept.
    EXPECT_EQ(ReadFile(LogPath()), content.substr(30 * 101));
    EXPECT_EQ(ReadFile(victim), "precious");
    EXPECT_TRUE(fs::is_symlink(LogPath("new__KavrinSrv.log")));
    EXPECT_TRUE(fs::is_symlink(temporaries[0]));
    EXPECT_TRUE(writer.Backlog().empty());

    // Every name the writer may use is taken: the log stays whole, and says so.
    for (std::size_t i = 1; i < temporaries.size(); ++i)
        fs::create_symlink(victim, temporaries[i]);
    WriteFile(LogPath(), content);
    writer.TrimLogFile("KavrinSrv.log", 1);
    EXPECT_EQ(ReadFile(victim), "precious");
    const std::string log = ReadFile(LogPath());
    EXPECT_EQ(log.substr(0, content.size()), content);
    ASSERT_EQ(writer.Backlog().size(), 1u);
    EXPECT_NE(writer.Backlog()[0].find("Fehler beim Lesen oder Schreiben der Datei KavrinSrv.log"), std::string::npos)
        << writer.Backlog()[0];
}

TEST_F(LogWriterTest, TrimDoesNothingWithDailyFilesOrWithoutAFile)
{
    const std::string content(3000, 'z');
    WriteFile(LogPath(), content);
    config.Logfileoption = 1;
    writer.TrimLogFile("KavrinSrv.log", 1);
    EXPECT_EQ(ReadFile(LogPath()), content);

    config.Logfileoption = 0;
    writer.TrimLogFile("missing.log", 1);
    EXPECT_FALSE(fs::exists(LogPath("missing.log")));
    EXPECT_FALSE(fs::exists(LogPath("new__missing.log")));
    EXPECT_TRUE(writer.Backlog().empty());
}

} // namespace
