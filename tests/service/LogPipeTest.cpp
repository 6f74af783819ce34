// The log pipe: readers on its Unix socket get the backlog and then every
// line once and in order, the replay again, no reader can hold up the
// writer, and the socket file is made, guarded and removed as promised.
#include "core/config/Kavrin_Configuration.h"
#include "core/datefile/DateText.h"
#include "net/admin/LogPipeReader.h"
#include "platform/registry/Registry.h"
#include "service/log/LogPipeServer.h"
#include "service/log/LogWriter.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/OpenFileLimit.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TextFile.h"
#include "tests/support/ResourceText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <poll.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace kavrin::test {
namespace {

using Clock = std::chrono::steady_clock;

// A reader on the test's side: a blocking Unix stream client.
class PipeReader {
public:
    explicit PipeReader(const std::string& path, bool shrinkBuffer = false)
        : m_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        if (shrinkBuffer) {
            const int size = 4096;
            (void)::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        }
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        m_connected = ::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~PipeReader() { ::close(m_fd); }
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;

    [[nodiscard]] bool Connected() const { return m_connected; }

    // Reads until `count` lines ("\n"-ended) arrived in total, the peer
    // closed, or the time ran out; returns every complete line so far.
    std::vector<std::string> Lines(std::size_t count, int timeoutMs = 10000)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Complete() < count && !m_eof && Clock::now() < deadline) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            char buffer[65536];
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                m_eof = true;
            } else {
                m_text.append(buffer, static_cast<std::size_t>(n));
                m_complete += static_cast<std::size_t>(std::count(buffer, buffer + n, '\n'));
            }
        }
        std::vector<std::string> lines;
        std::size_t start = 0, end;
        while ((end = m_text.find('\n', start)) != std::string::npos) {
            lines.push_back(m_text.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    }
    // Reads until a line with `text` after the time stamp arrived.
    std::vector<std::string> LinesUntil(const std::string& text, int timeoutMs = 10000)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        std::vector<std::string> lines;
        do {
            lines = Lines(Complete() + 1, 50);
        } while ((lines.empty() || lines.back().substr(lines.back().find(": ") + 2) != text) && !m_eof &&
                 Clock::now() < deadline);
        return lines;
    }
    // True when the service ended the connection within the time.
    bool SeesEndOfStream(int timeoutMs = 10000)
    {
        (void)Lines(static_cast<std::size_t>(-1), timeoutMs);
        return m_eof;
    }

private:
    // Counted as the bytes come: a reader of megabytes looks at each once.
    std::size_t Complete() const { return m_complete; }

    int m_fd;
    bool m_connected = false;
    bool m_eof = false;
    std::string m_text;
    std::size_t m_complete = 0; // lines ended in m_text
};

// The text of line n without the time stamp.
std::string TextOf(const std::string& line)
{
    const auto colon = line.find(": ");
    return colon == std::string::npos ? line : line.substr(colon + 2);
}

std::vector<std::string> Texts(const std::vector<std::string>& lines)
{
    std::vector<std::string> texts;
    for (const auto& line : lines)
        texts.push_back(TextOf(line));
    return texts;
}

std::vector<std::string> Numbered(int from, int to)
{
    std::vector<std::string> texts;
    for (int i = from; i <= to; ++i)
        texts.push_back("line " + std::to_string(i));
    return texts;
}

class LogPipeTest : public ::testing::Test {
protected:
    LogPipeTest() : m_writer(m_config, m_folder.path().string() + "/")
    {
        SetRegistryPath(m_folder / "registry.db");
        m_config.Current_Logfile_Date = FormatDateStamp(std::time(nullptr));
    }
    ~LogPipeTest() override
    {
        m_pipe.reset();
        SetRegistryPath({});
    }

    void Start()
    {
        m_pipe = std::make_unique<LogPipeServer>(m_writer, m_folder.path().string() + "/", [this](std::string text) {
            const std::lock_guard guard(m_reportsLock);
            m_reports.push_back(std::move(text));
        });
    }
    std::string PipePath() const { return m_folder / LogPipeServer::kName; }
    void Write(int from, int to)
    {
        for (int i = from; i <= to; ++i)
            m_writer.WriteLogLine("line " + std::to_string(i));
    }
    bool WaitForReaders(std::size_t count)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (m_pipe->ReaderCount() != count && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return m_pipe->ReaderCount() == count;
    }
    // The report of a dropped reader follows its removal from the count, so a
    // test that saw the count change waits for the line as well.
    std::vector<std::string> WaitForReports(std::size_t count)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (Reports().size() < count && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return Reports();
    }
    std::vector<std::string> Reports()
    {
        const std::lock_guard guard(m_reportsLock);
        return m_reports;
    }

    TempFolder m_folder;
    Kavrin_Configuration m_config;
    LogWriter m_writer;
    std::mutex m_reportsLock;
    std::vector<std::string> m_reports;
    std::unique_ptr<LogPipeServer> m_pipe;
};

TEST_F(LogPipeTest, NewReaderGetsTheLastHundredLinesThenEveryNewLineOnceAndInOrder)
{
    Start();
    PipeReader early(PipePath());
    ASSERT_TRUE(early.Connected());
    ASSERT_TRUE(WaitForReaders(1));
    Write(1, 150);
    PipeReader late(PipePath());
    ASSERT_TRUE(WaitForReaders(2));
    Write(151, 160);

    const auto lateLines = late.Lines(110);
    EXPECT_EQ(Texts(lateLines), Numbered(51, 160));
    const auto earlyLines = early.Lines(160);
    EXPECT_EQ(Texts(earlyLines), Numbered(1, 160));
    // Each line is the log line (time stamp, ": ", text) with "\n".
    ASSERT_FALSE(earlyLines.empty());
    EXPECT_EQ(earlyLines.back() + "\n", m_writer.Backlog().back());
}

TEST_F(LogPipeTest, LinesWrittenWhileReadersConnectAreNeitherLostNorRepeated)
{
    Start();
    std::thread writer([this] { Write(1, 3000); });
    std::vector<std::unique_ptr<PipeReader>> readers;
    for (int i = 0; i < 20; ++i)
        readers.push_back(std::make_unique<PipeReader>(PipePath()));
    writer.join();
    Write(3001, 3001);
    for (auto& reader : readers) {
        const auto texts = Texts(reader->LinesUntil("line 3001"));
        ASSERT_FALSE(texts.empty());
        // Whatever backlog a reader got, from there on it has every line once.
        const int first = std::stoi(texts.front().substr(5));
        EXPECT_EQ(texts, Numbered(first, 3001));
    }
}

TEST_F(LogPipeTest, TheAdministratorsReaderHandsOverCompleteLinesOnly)
{
    Start();
    Write(1, 2);
    admin::LogPipeReader reader;
    std::string error;
    ASSERT_TRUE(reader.Open(m_folder.path().string() + "/", &error)) << error;
    RecordingLog log;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (log.lines.size() < 2 && Clock::now() < deadline && reader.ReadAvailable(log))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(Texts(log.lines), Numbered(1, 2));
    EXPECT_EQ(log.lines[0] + "\n", m_writer.Backlog()[0]) << "the line without its \"\\n\"";

    m_pipe.reset();
    while (reader.ReadAvailable(log) && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(reader.IsOpen()) << "the service closed the pipe";
    EXPECT_FALSE(reader.Open(m_folder.path().string() + "/")) << "and no service serves it any more";
}

TEST_F(LogPipeTest, ReplaySendsTheBacklogAgainToEveryReader)
{
    Start();
    Write(1, 3);
    PipeReader a(PipePath()), b(PipePath());
    ASSERT_TRUE(WaitForReaders(2));
    m_writer.ReplayBacklog();
    Write(4, 4);
    const std::vector<std::string> expected = {"line 1", "line 2", "line 3", "line 1", "line 2", "line 3", "line 4"};
    EXPECT_EQ(Texts(a.Lines(7)), expected);
    EXPECT_EQ(Texts(b.Lines(7)), expected);
}

TEST_F(LogPipeTest, SocketIsGroupOnlyReplacesAStaleOneAndIsRemovedAtStop)
{
    {
        // A socket file left behind by a service that died.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", PipePath().c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    Start();
    struct stat st {};
    ASSERT_EQ(::lstat(PipePath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    Write(1, 1);
    PipeReader reader(PipePath());
    EXPECT_EQ(Texts(reader.Lines(1)), Numbered(1, 1));

    // A second server on the same folder finds the live one and keeps off.
    EXPECT_THROW(LogPipeServer(m_writer, m_folder.path().string() + "/", nullptr), std::runtime_error);
    EXPECT_EQ(::lstat(PipePath().c_str(), &st), 0);

    m_pipe.reset();
    EXPECT_TRUE(reader.SeesEndOfStream());
    EXPECT_NE(::lstat(PipePath().c_str(), &st), 0);
}

TEST_F(LogPipeTest, AFileOfAnotherKindIsNeverReplaced)
{
    WriteTextFile(PipePath(), "not a socket");
    EXPECT_THROW(Start(), std::runtime_error);
    EXPECT_EQ(ReadTextFile(PipePath()), "not a socket");
}

TEST_F(LogPipeTest, AtMost255ReadersAndAReaderThatLeavesIsDropped)
{
    RaiseOpenFileLimit(1024);
    Start();
    Write(1, 1);
    std::vector<std::unique_ptr<PipeReader>> readers;
    for (int i = 0; i < 300; ++i) {
        readers.push_back(std::make_unique<PipeReader>(PipePath()));
        // One at a time, so that which ones are served is known.
        if (i < 255) {
            ASSERT_TRUE(WaitForReaders(static_cast<std::size_t>(i + 1)));
        }
    }
    for (int i = 255; i < 300; ++i)
        EXPECT_TRUE(readers[static_cast<std::size_t>(i)]->SeesEndOfStream()) << "reader " << i;
    EXPECT_EQ(m_pipe->ReaderCount(), 255u);
    const auto reports = Reports();
    ASSERT_EQ(reports.size(), 1u) << "one line for the whole rush";
    EXPECT_EQ(reports[0], Text(TextId::LogPipeTooManyReaders, 255));

    // Readers that leave free their places.
    readers.resize(100);
    Write(2, 2);
    ASSERT_TRUE(WaitForReaders(100));
    PipeReader another(PipePath());
    ASSERT_TRUE(WaitForReaders(101));
    EXPECT_EQ(Texts(another.Lines(2)), Numbered(1, 2));
    EXPECT_EQ(Texts(readers[0]->Lines(2)), Numbered(1, 2));
}

TEST_F(LogPipeTest, AReaderThatNeverReadsIsDisconnectedAndHoldsUpNobody)
{
    Start();
    PipeReader stalled(PipePath(), true);
    PipeReader reading(PipePath());
    ASSERT_TRUE(WaitForReaders(2));

    // Far more than the lag limit, in blocks that the reading reader takes
    // before the next one: only the stalled reader falls behind, and the
    // writer never waits for either (one that waited for the stalled reader
    // would never finish the blocks: that reader never reads).
    const std::string padding(500, 'x');
    for (int block = 0; block < 12; ++block) {
        for (int i = block * 500 + 1; i <= (block + 1) * 500; ++i)
            m_writer.WriteLogLine("line " + std::to_string(i) + " " + padding);
        ASSERT_EQ(reading.Lines(static_cast<std::size_t>((block + 1) * 500)).size(),
                  static_cast<std::size_t>((block + 1) * 500));
    }

    ASSERT_TRUE(WaitForReaders(1));
    const auto reports = WaitForReports(1);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], Text(TextId::LogPipeReaderBehind, 1048576));
    const auto lines = reading.Lines(6000);
    ASSERT_EQ(lines.size(), 6000u);
    EXPECT_EQ(TextOf(lines[5999]), "line 6000 " + padding);
    EXPECT_TRUE(stalled.SeesEndOfStream());
}

TEST_F(LogPipeTest, ABurstBeyondTheLimitDropsNoReaderThatReadsAfterIt)
{
    Start();
    PipeReader late(PipePath(), true);
    ASSERT_TRUE(WaitForReaders(1));

    // Three times the lag limit in one burst. The reader takes no byte until
    // the burst has put it past the limit (with half a megabyte more for
    // what the sockets hold), then reads on while the rest comes: what
    // matters is whether it reads, not how far a burst put it behind. Were
    // it to wait for the whole burst, it would read nothing for as long as
    // the machine takes to write it, and past 2 s that is a reader that
    // stopped.
    const std::string padding(4000, 'x');
    constexpr int kLines = 3 * (1 << 20) / 4000 + 1;
    constexpr int kPastTheLimit = ((1 << 20) + (512 << 10)) / 4000 + 1;
    std::promise<void> pastTheLimit;
    std::vector<std::string> lines;
    std::thread reader([&] {
        pastTheLimit.get_future().wait();
        lines = late.Lines(kLines, 60000);
    });
    for (int i = 1; i <= kLines; ++i) {
        m_writer.WriteLogLine("line " + std::to_string(i) + " " + padding);
        if (i == kPastTheLimit)
            pastTheLimit.set_value();
    }
    reader.join();
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kLines));
    EXPECT_EQ(TextOf(lines.back()), "line " + std::to_string(kLines) + " " + padding);
    EXPECT_EQ(m_pipe->ReaderCount(), 1u);
    EXPECT_TRUE(Reports().empty());
}

} // namespace
} // namespace kavrin::test
