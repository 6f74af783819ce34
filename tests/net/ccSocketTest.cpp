// ccSocket against scripted loopback peers: line cutting, the read and
// connect limits with their texts, closes mid-line, sending, tracing.
#include "core/FormatResourceMessage.h"
#include "core/ccException.h"
#include "net/NetworkWaits.h"
#include "net/ReceivedLines.h"
#include "net/ccSocket.h"
#include "net/ccStopwatch.h"
#include "platform/pump/Clock.h"
#include "platform/pump/MessagePump.h"
#include "platform/pump/WinsockErrors.h"
#include "tests/support/PeakRss.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/ResourceText.h"
#include "tests/support/Sanitizers.h"
#include "tests/support/ScriptedLineServer.h"
#include "tests/support/UnansweredPort.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace kavrin::test {
namespace {

using ::testing::ElementsAre;
using Script = ScriptedLineServer::Script;

// The text of the ccException that `f` throws, or "" when it returns.
template <typename F>
std::string FailureOf(F&& f)
{
    try {
        f();
    } catch (const ccException& e) {
        return e.GetReason();
    }
    return "";
}

// `log` is in place before the connection: what the peer sends may already
// be read while the connection is waited for.
std::unique_ptr<ccSocket> Connected(const ScriptedLineServer& server, int timeout = 10,
                                    Dialog_with_Logfile_and_Trigger* log = nullptr)
{
    auto s = std::make_unique<ccSocket>();
    s->m_nTimeout = timeout;
    s->m_pLog = log;
    EXPECT_TRUE(s->Create());
    EXPECT_TRUE(s->OpenConnection("127.0.0.1", server.Port()));
    return s;
}

struct LineCutter : ccSocket {
    using ccSocket::CutLines;
    using ccSocket::m_nQueuedBytes;
};

// Chunks as they arrive, and the lines and the rest the socket makes of them.
struct CutCase {
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
    std::string partial;
};

void ExpectCuts(const std::vector<CutCase>& cases, bool crLfOnly)
{
    for (const CutCase& c : cases) {
        LineCutter s;
        if (crLfOnly)
            s.CutAtCrLfOnly();
        for (const auto& chunk : c.chunks)
            s.CutLines(chunk);
        EXPECT_EQ(std::vector<std::string>(s.m_Lines.begin(), s.m_Lines.end()), c.lines) << c.chunks[0];
        EXPECT_EQ(s.m_sPartial, c.partial) << c.chunks[0];
    }
}

TEST(ccSocket, CutsLinesAtCrLfAndKeepsTheirEnds)
{
    ExpectCuts({
                   {{"abc\r\nde"}, {"abc\r\n"}, "de"},
                   {{"abc\r\nde", "\r\n"}, {"abc\r\n", "de\r\n"}, ""},
                   {{"a\nb\n"}, {}, "a\nb\n"},
                   {{"a\nb\n", "\r\n"}, {"a\nb\n\r\n"}, ""},
                   {{"a\rb\r\n"}, {"a\r", "b\r\n"}, ""},
                   {{"x\r", "\ny\r\n"}, {"x\r\n", "y\r\n"}, ""},
                   {{"\r\n\r\n+OK\r\n"}, {"\r\n", "\r\n", "+OK\r\n"}, ""},
                   {{"a\r\r\n"}, {"a\r", "\r\n"}, ""},
                   // A line end split over chunks, a lone CR in an earlier chunk.
                   {{"ab", "c\r", "\n"}, {"abc\r\n"}, ""},
                   {{"a\rb", "c", "\r\nd"}, {"a\r", "bc\r\n"}, "d"},
                   {{"a\r", "\r", "\n\r"}, {"a\r", "\r\n"}, "\r"},
                   {{std::string("n\0l\r\n", 5)}, {"n l\r\n"}, ""},
               },
               false);
}

// A lone CR or LF stays inside its line, wherever the chunks part.
std::vector<CutCase> MailTextCuts()
{
    return {
                   {{"a\rb\r\n"}, {"a\rb\r\n"}, ""},
                   {{"x\r.\r\n.\r\n"}, {"x\r.\r\n", ".\r\n"}, ""},
                   {{"a\r\r\n"}, {"a\r\r\n"}, ""},
                   {{"a\nb\r", "\nc\r"}, {"a\nb\r\n"}, "c\r"},
                   {{"a\r", "\r", "\n\r"}, {"a\r\r\n"}, "\r"},
                   // A rest completed by the next chunk, whose other lines follow.
                   {{"ab", "c\r\nd\ne\r\nf"}, {"abc\r\n", "d\ne\r\n"}, "f"},
                   {{"a\r", "\nb\r\n\r\n"}, {"a\r\n", "b\r\n", "\r\n"}, ""},
                   {{"a", "b\n", "\r", "\n"}, {"ab\n\r\n"}, ""},
    };
}

TEST(ccSocket, ASocketForMailTextCutsAtCrLfOnly) { ExpectCuts(MailTextCuts(), true); }

TEST(ccSocket, TextKeptInPlaceGivesTheSameLinesReadOneByOneOrInOneRun)
{
    for (const CutCase& c : MailTextCuts()) {
        LineCutter oneByOne;
        LineCutter inOneRun;
        for (LineCutter* s : {&oneByOne, &inOneRun}) {
            s->CutAtCrLfOnly();
            s->KeepTextInPlace();
            for (const auto& chunk : c.chunks)
                s->CutLines(chunk);
        }
        std::string line;
        std::string all;
        for (const auto& expected : c.lines) {
            oneByOne.ReceiveLineInto(line);
            EXPECT_EQ(line, expected) << c.chunks[0];
            all += expected;
        }
        EXPECT_EQ(oneByOne.GetPendingText(), c.partial) << c.chunks[0];
        if (!all.empty()) {
            EXPECT_EQ(inOneRun.PeekText(), all) << c.chunks[0];
            inOneRun.TakeText(all.size());
        }
        EXPECT_EQ(inOneRun.GetPendingText(), c.partial) << c.chunks[0];
    }
}

TEST(ccSocket, TextKeptInPlaceMixesLineReadsWithRunsAndHandsOutALongLineInPieces)
{
    LineCutter s;
    s.CutAtCrLfOnly();
    s.DeliverLongLinesInPieces();
    s.KeepTextInPlace();
    s.CutLines("+OK 2\r\nFrom: a\r\n\r\nbody\r\nhalf");
    EXPECT_EQ(s.ReceiveResponse(), "+OK 2\r\n"); // a reply read takes its own line only
    EXPECT_EQ(s.PeekText(), "From: a\r\n\r\nbody\r\n");
    s.TakeText(9); // what a reader leaves comes again
    EXPECT_EQ(s.PeekText(), "\r\nbody\r\n");
    s.TakeText(2);
    std::string line;
    s.ReceiveLineInto(line);
    EXPECT_EQ(line, "body\r\n");
    // A line beyond a piece's size: a piece without the CR that may begin
    // its end, then the end with the next line.
    const std::string xs(LineSocketCore::kLinePieceBytes, 'x');
    s.CutLines(xs + "\r");
    EXPECT_EQ(s.PeekText(), "half" + xs);
    s.TakeText(xs.size() + 4);
    s.CutLines("\ny\r\nz");
    EXPECT_EQ(s.PeekText(), "\r\ny\r\n");
    s.TakeText(5);
    EXPECT_EQ(s.GetPendingText(), "z");
}

TEST(ccSocket, TextKeptInPlaceStaysPutWhileAViewIsOutAndArrivesByteForByte)
{
    // 8 MB of lines at once. The reader holds each run while the thread
    // pumps, as a message file's pause does: the run must not move under
    // it, the socket must not pile up what arrives meanwhile, and the runs
    // together are the peer's bytes.
    std::string burst;
    for (int i = 0; i < 8 * 1024; ++i)
        burst += std::to_string(i) + std::string(990, 'm') + "\r\n";
    ScriptedLineServer server(Script().Send(burst).WaitForPeerClose());
    ccSocket s;
    s.m_nTimeout = 30;
    s.CutAtCrLfOnly();
    s.KeepTextInPlace();
    ASSERT_TRUE(s.Create());
    ASSERT_TRUE(s.OpenConnection("127.0.0.1", server.Port()));
    std::string received;
    while (received.size() < burst.size()) {
        const std::string_view run = s.PeekText();
        ASSERT_FALSE(run.empty());
        EXPECT_LT(run.size(), 1u << 20) << "received text piled up in memory";
        const std::string before(run);
        (void)ThisThreadPump().PauseAndPump(2);
        ASSERT_TRUE(run == before) << "the text moved while its view was out";
        received += run;
        s.TakeText(run.size());
    }
    EXPECT_TRUE(received == burst);
    s.Close();
}

TEST(ccSocket, LinesReadIntoOneBufferAreCutIntoTheKeptBuffersWithOnlyTheirOwnBytes)
{
    LineCutter s;
    const std::string longX = std::string(200, 'x') + "\r\n";
    const std::string longY = std::string(300, 'y') + "\r\n";
    s.CutLines(longX + longY);
    std::string line;
    s.ReceiveLineInto(line);
    EXPECT_EQ(line, longX);
    s.ReceiveLineInto(line); // the first line's buffer is kept for the next cut
    EXPECT_EQ(line, longY);
    s.CutLines("short\r\n\r\nz");
    s.ReceiveLineInto(line);
    EXPECT_EQ(line, "short\r\n");
    s.ReceiveLineInto(line);
    EXPECT_EQ(line, "\r\n");
    EXPECT_TRUE(s.m_Lines.empty());
    EXPECT_EQ(s.m_nQueuedBytes, 0u);
    EXPECT_EQ(s.m_sPartial, "z");
}

TEST(ccSocket, ReceivedNulBytesArriveAsBlanksUnlessKept)
{
    ScriptedLineServer server(Script().Send(std::string("a\0b\r\n", 5)));
    auto s = Connected(server);
    EXPECT_EQ(s->ReceiveLine(), "a b\r\n");

    // A mail's text keeps them.
    ScriptedLineServer mail(Script().ExpectLine("RETR 1").Send(std::string("a\0b\r\n", 5)));
    auto kept = Connected(mail);
    kept->KeepNulBytes();
    ASSERT_GT(kept->TransmitLine("RETR 1\r\n"), 0);
    EXPECT_EQ(kept->ReceiveLine(), std::string("a\0b\r\n", 5));
}

// Every way a line socket hands out received text: NUL bytes in short
// lines, in a line long enough to arrive in pieces, and where the receives
// part the text, become blanks, or stay as they are when kept.
TEST(ccSocket, NulBytesBecomeBlanksInEveryReadUnlessKept)
{
    enum class Read { Lines, Pieces, Runs };
    struct ReadCase {
        const char* name;
        bool inPlace;
        Read read;
    };
    const ReadCase cases[] = {
        {"lines cut on arrival", false, Read::Lines},
        {"pieces cut on arrival", false, Read::Pieces},
        {"lines kept in place", true, Read::Lines},
        {"pieces kept in place", true, Read::Pieces},
        {"runs kept in place", true, Read::Runs},
    };
    std::string longLine(3 * LineSocketCore::kLinePieceBytes, 'x');
    for (std::size_t i = 0; i < longLine.size(); i += 997)
        longLine[i] = '\0';
    // The long line's end comes when the reader asks for it: a reader of
    // pieces gets one first, whatever the receives took together.
    const std::string head = std::string("a\0b\r\n\0\r\n", 7) + longLine;
    const std::string tail("\r\nc\0\0\r\n", 7);
    const std::string sent = head + tail;
    std::string blanked = sent;
    std::replace(blanked.begin(), blanked.end(), '\0', ' ');
    for (const ReadCase& c : cases) {
        for (const bool keepNul : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (keepNul ? ", NUL kept" : ""));
            // Receives of 4099 bytes: some of them begin or end at a NUL.
            ScriptedLineServer server(
                Script().SendPartial(head, 4099, 0).ExpectLine("more").SendPartial(tail, 4099, 0).WaitForPeerClose());
            ccSocket s;
            s.m_nTimeout = 10;
            if (keepNul)
                s.KeepNulBytes();
            if (c.read == Read::Pieces)
                s.DeliverLongLinesInPieces();
            if (c.inPlace) {
                s.CutAtCrLfOnly();
                s.KeepTextInPlace();
            }
            ASSERT_TRUE(s.Create());
            ASSERT_TRUE(s.OpenConnection("127.0.0.1", server.Port()));
            bool asked = false;
            const auto askForTheEnd = [&] {
                if (!asked)
                    asked = s.TransmitLine("more\r\n") > 0;
            };
            if (c.read != Read::Pieces)
                askForTheEnd();
            std::string received;
            int pieces = 0;
            while (received.size() < sent.size()) {
                if (c.read == Read::Runs) {
                    const std::string_view run = s.PeekText();
                    ASSERT_FALSE(run.empty());
                    received += run;
                    s.TakeText(run.size());
                } else {
                    const std::string line = s.ReceiveLine();
                    ASSERT_FALSE(line.empty());
                    if (IsLinePiece(line)) {
                        ++pieces;
                        askForTheEnd();
                    }
                    received += line;
                }
            }
            EXPECT_TRUE(asked);
            EXPECT_TRUE(received == (keepNul ? sent : blanked));
            EXPECT_EQ(pieces > 0, c.read == Read::Pieces) << pieces << " pieces";
            s.Close();
        }
    }
}

TEST(ccSocket, ReceiveResponseSkipsShortLinesAndLeadingBlanks)
{
    ScriptedLineServer server(Script().Send("\r\n  \r\n\t\r\n   +OK ready\r\nx\r\n250 last\r\n"));
    auto s = Connected(server);
    EXPECT_EQ(s->ReceiveResponse(), "+OK ready\r\n");
    EXPECT_EQ(s->ReceiveResponse(), "x\r\n") << "three characters with the line end are enough";
    EXPECT_EQ(s->ReceiveLine(), "250 last\r\n");
}

TEST(ccSocket, PeerClosingMidLineGivesTheRestThenText99)
{
    ScriptedLineServer server(Script().Send("one\r\n+OK").Close());
    auto s = Connected(server);
    EXPECT_EQ(s->ReceiveLine(), "one\r\n");
    EXPECT_EQ(s->ReceiveLine(), "+OK");
    EXPECT_EQ(FailureOf([&] { s->ReceiveLine(); }), Text(TextId::ConnectionClosed));
    EXPECT_EQ(FailureOf([&] { s->ReceiveResponse(); }), Text(TextId::ConnectionClosed));
    EXPECT_EQ(FailureOf([&] { (void)s->TransmitLine("QUIT\r\n"); }), Text(TextId::ConnectionClosed));
}

TEST(ccSocket, ReceiveResponseAfterCloseReturnsQueuedLinesFirst)
{
    ScriptedLineServer server(Script().Send("+OK a\r\n+OK b\r\n").Close());
    auto s = Connected(server);
    EXPECT_EQ(s->ReceiveResponse(), "+OK a\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(s->ReceiveResponse(), "+OK b\r\n");
    EXPECT_EQ(FailureOf([&] { s->ReceiveResponse(); }), Text(TextId::ConnectionClosed));
}

TEST(ccSocket, ReadAllAfterCloseReturnsLinesAndRest)
{
    ScriptedLineServer server(Script().Send("l1\r\nl2\r\nrest").Close());
    auto s = Connected(server);
    EXPECT_EQ(s->ReceiveLine(), "l1\r\n");
    const ccStopwatch limit(5000);
    while (!s->m_bClosed && !limit.IsExpired()) {
        ThisThreadPump().SleepAndPump(10);
        s->OnReceive(0);
    }
    EXPECT_EQ(s->ReadAll(), "l2\r\nrest");
    EXPECT_TRUE(s->m_Lines.empty());
    EXPECT_EQ(s->ReadAll(), "");
}

TEST(ccSocket, TimeoutZeroFailsEveryReceiveLineEvenWithALineQueued)
{
    ScriptedLineServer server(Script().Send("+OK\r\n"));
    auto s = Connected(server);
    ASSERT_EQ(s->ReceiveResponse(), "+OK\r\n");
    s->m_Lines.push_back("queued\r\n");
    s->m_nTimeout = 0;
    EXPECT_EQ(FailureOf([&] { s->ReceiveLine(); }), Text(TextId::ReplyTimeout));
    EXPECT_EQ(FailureOf([&] { s->ReceiveResponse(); }), Text(TextId::ReplyTimeout));
}

TEST(ccSocket, SilentPeerGivesText68AfterTheTimeout)
{
    // The peer is still silent when both waits give up: only their own
    // limit ended them (the exact amounts are counted on a simulated clock
    // below).
    ScriptedLineServer server(Script().Stall(60000));
    auto s = Connected(server, 1);
    const ccStopwatch took;
    EXPECT_EQ(FailureOf([&] { s->ReceiveResponse(); }), Text(TextId::ReplyTimeout));
    EXPECT_EQ(FailureOf([&] { s->ReceiveLine(); }), Text(TextId::ReplyTimeout));
    EXPECT_GE(took.ElapsedMs(), 2000);
    EXPECT_EQ(server.Finished(), 0);
}

// A simulated clock that a peer thread can hold: idle waits move time on,
// but never past the gate, so the peer's next byte goes out at exactly the
// simulated moment it is due however late the thread gets to run.
class GatedClock final : public Clock {
public:
    explicit GatedClock(std::int64_t gateMs) : m_gate(gateMs) {}
    [[nodiscard]] std::int64_t NowMs() const override { return m_now.load(); }
    [[nodiscard]] int BlockingBudgetMs(int wantedMs) const override { return std::min(wantedMs, 1); }
    void AfterWait(int wantedMs, bool idle) override
    {
        if (idle && wantedMs > 0)
            m_now.store(std::min(m_now.load() + wantedMs, m_gate.load()));
    }
    void OpenGateTo(std::int64_t ms) { m_gate.store(ms); }

private:
    std::atomic<std::int64_t> m_now{1000000};
    std::atomic<std::int64_t> m_gate;
};

TEST(ccSocket, TrickleWithoutLineEndHitsTheOverallLimit)
{
    // One byte every 200 s: each byte re-arms the 250-s inactivity limit, so
    // only the overall limit of 300 s ends the wait.
    constexpr std::int64_t kEveryMs = 200000;
    const std::int64_t t0 = 1000000;
    GatedClock clock(t0 + kEveryMs);
    ScopedClock use(clock);
    ScriptedLineServer server(Script().Then([&](ScriptedLineServer::Session& session) {
        for (int i = 1; i <= 3; ++i) {
            while (clock.NowMs() < t0 + i * kEveryMs)
                if (!session.Stall(1))
                    return false;
            session.Send("x");
            clock.OpenGateTo(t0 + (i + 1) * kEveryMs);
        }
        return true;
    }));
    auto s = Connected(server, 250);
    const std::int64_t start = clock.NowMs();
    EXPECT_EQ(FailureOf([&] { s->ReceiveLine(); }), Text(TextId::ReplyTimeout));
    const std::int64_t waited = clock.NowMs() - start;
    EXPECT_GE(waited, 300000);
    EXPECT_LT(waited, 310000);
    EXPECT_GE(s->m_sPartial.size(), 1u);
}

// A stop of the service ends every network wait at once, as a failure the
// session code already handles; only the reply owed to a mail's end of
// data is still waited for (the peer has the whole mail by then).
TEST(ccSocket, EndedNetworkWaitsFailAtOnceButAnOwedReplyIsAwaited)
{
    struct Resume {
        ~Resume() { kavrin::ResumeNetworkWaits(); }
    } resume;
    {
        // The server ends the waits once the client is connected and waits
        // for a greeting that never comes.
        ScriptedLineServer silent(Script().ReadLine().Then([](ScriptedLineServer::Session&) {
            kavrin::EndNetworkWaits();
            return true;
        }).WaitForPeerClose(20000));
        auto s = Connected(silent, 300);
        ASSERT_GE(s->TransmitLine("HELLO\r\n"), 0);
        EXPECT_EQ(FailureOf([&] { s->ReceiveResponse(); }), Text(TextId::NetworkWaitsEnded));
        EXPECT_EQ(silent.Finished(), 0) << "the wait lasted until the server gave up";
        // Ended for every later wait too, a connect's included.
        EXPECT_EQ(FailureOf([&] { s->ReceiveLine(); }), Text(TextId::NetworkWaitsEnded));
        ccSocket another;
        another.m_nTimeout = 300;
        ASSERT_TRUE(another.Create());
        EXPECT_EQ(FailureOf([&] { another.OpenConnection("127.0.0.1", silent.Port()); }),
                  Text(TextId::NetworkWaitsEnded));
    }
    {
        kavrin::ResumeNetworkWaits();
        ScriptedLineServer exchange(Script().ReadLine().Then([](ScriptedLineServer::Session& session) {
            kavrin::EndNetworkWaits();
            return session.Send("250 2.0.0 queued\r\n");
        }).WaitForPeerClose());
        auto s = Connected(exchange, 300);
        ASSERT_GE(s->TransmitLine(".\r\n"), 0);
        s->m_bReplyOwedDespiteStop = true;
        EXPECT_EQ(s->ReceiveResponse(), "250 2.0.0 queued\r\n");
        EXPECT_FALSE(s->m_bReplyOwedDespiteStop) << "owed once, for that reply";
        EXPECT_EQ(FailureOf([&] { s->ReceiveResponse(); }), Text(TextId::NetworkWaitsEnded));
    }
    {
        // A reply of several lines is owed to its last line. The stop comes
        // after the first; the server sends the last one only once the
        // client, stopped by then, tells it to (the line "go").
        kavrin::ResumeNetworkWaits();
        ScriptedLineServer exchange(Script()
                                        .ExpectLine(".")
                                        .Send("250-2.6.0 <1@x> queued as 7\r\n")
                                        .ExpectLine("go")
                                        .Send("250 2.0.0 OK\r\n")
                                        .WaitForPeerClose());
        auto s = Connected(exchange, 300);
        ASSERT_GE(s->TransmitLine(".\r\n"), 0);
        s->m_bReplyOwedDespiteStop = true;
        EXPECT_EQ(s->ReceiveResponse(), "250-2.6.0 <1@x> queued as 7\r\n");
        EXPECT_TRUE(s->m_bReplyOwedDespiteStop) << "the reply goes on";
        kavrin::EndNetworkWaits();
        ASSERT_GE(s->TransmitLine("go\r\n"), 0);
        EXPECT_EQ(s->ReceiveResponse(), "250 2.0.0 OK\r\n");
        EXPECT_FALSE(s->m_bReplyOwedDespiteStop);
    }
}

TEST(ccSocket, ConnectOutcomes)
{
    unsigned freePort;
    {
        ScriptedLineServer gone{Script()};
        freePort = gone.Port();
    }
    ccSocket refused;
    refused.m_nTimeout = 5;
    ASSERT_TRUE(refused.Create());
    EXPECT_FALSE(refused.OpenConnection("127.0.0.1", freePort));
    EXPECT_TRUE(refused.m_bClosed);
    // Each failure names its cause, the host and the port.
    EXPECT_EQ(refused.ConnectFailure(), Text(TextId::ConnectRefusedAt, "127.0.0.1", static_cast<int>(freePort)));

    // Not a valid host name: the resolver refuses it without asking any server.
    ccSocket unresolvable;
    ASSERT_TRUE(unresolvable.Create());
    EXPECT_EQ(FailureOf([&] { unresolvable.OpenConnection("no such host!", 25); }), Text(TextId::HostUnreachable));
    EXPECT_EQ(unresolvable.ConnectFailure(), Text(TextId::HostNameNotFound, "no such host!", 25));

    ccSocket unbound;
    EXPECT_FALSE(unbound.Create(0, SOCK_STREAM, FD_ALL_EVENTS, "192.0.2.77"));
    EXPECT_EQ(FailureOf([&] { unbound.OpenConnection("127.0.0.1", freePort); }), Text(TextId::HostUnreachable));
    // Any other system error in the system's words, never as a number.
    const std::string unboundCause = unbound.ConnectFailure();
    EXPECT_EQ(unboundCause.rfind(TextStart(TextId::ConnectFailedAt, "127.0.0.1", static_cast<int>(freePort)), 0), 0u)
        << unboundCause;
    EXPECT_EQ(unboundCause.find("100"), std::string::npos) << unboundCause;

    UnansweredPort silent;
    ccSocket unanswered;
    unanswered.m_nTimeout = 1;
    ASSERT_TRUE(unanswered.Create());
    const ccStopwatch took;
    EXPECT_EQ(FailureOf([&] { unanswered.OpenConnection("127.0.0.1", silent.Port()); }), Text(TextId::ConnectTimeout));
    EXPECT_EQ(unanswered.ConnectFailure(),
              Text(TextId::ConnectTimedOutAt, "127.0.0.1", static_cast<int>(silent.Port()), 1));
    EXPECT_GE(took.ElapsedMs(), 1000);
    // The system's own limit for an unanswered connect is minutes.
    EXPECT_LT(took.ElapsedMs(), 30000);
}

TEST(ccSocket, TransmitLineSendsExactlyTheText)
{
    ScriptedLineServer server(Script().ReadLine().ReadLine().Send("+OK\r\n").WaitForPeerClose());
    auto s = Connected(server);
    EXPECT_EQ(s->TransmitLine("\n"), 2);
    EXPECT_EQ(s->TransmitLine("QUIT"), 4);
    EXPECT_EQ(s->TransmitLine("\r\n"), 2);
    EXPECT_EQ(s->ReceiveResponse(), "+OK\r\n");
    s->Close();
    ASSERT_TRUE(server.WaitForConversations(1));
    EXPECT_EQ(server.Received(), "\r\nQUIT\r\n");
    EXPECT_THAT(server.Failures(), ElementsAre());
}

TEST(ccSocket, LongLineToASlowReaderIsSentWholeWithoutBlocking)
{
    const std::string big(8u << 20, 'y');
    const std::string line = big + "\r\n";
    // The reader stalls far longer than the send may take even on a loaded
    // machine, so a send that waited for it cannot pass.
    ScriptedLineServer server(Script().Stall(3000).ReadLine().Send("250 got it\r\n").WaitForPeerClose());
    auto s = Connected(server, 30);
    EXPECT_EQ(s->TransmitLine(line), static_cast<int>(line.size()));
    // What the reader has not taken yet waits with us: a send that waited
    // for the reader would have nothing left.
    EXPECT_GT(s->PendingOutput(), 0u) << "the send waited for the reader";
    EXPECT_EQ(s->TransmitLine("NEXT\r\n"), 6); // queued behind the rest, in order
    EXPECT_EQ(s->ReceiveResponse(), "250 got it\r\n");
    EXPECT_EQ(s->PendingOutput(), 0u);
    s->Close();
    ASSERT_TRUE(server.WaitForConversations(1, 20000));
    EXPECT_EQ(server.Received(), line + "NEXT\r\n");
}

TEST(ccSocket, TracesWhatItSendsAndReceives)
{
    RecordingLog log(true);
    ScriptedLineServer server(Script().Send("+OK hi\r\n").ReadLine().Send("line\r\n"));
    auto s = Connected(server);
    s->m_pLog = &log;
    EXPECT_EQ(s->ReceiveResponse(), "+OK hi\r\n");
    EXPECT_EQ(s->TransmitLine("USER x\r\n"), 8);
    EXPECT_EQ(s->ReceiveLine(), "line\r\n");
    EXPECT_THAT(log.lines, ElementsAre("<+OK hi\r\n", ">USER x\r", "<line\r\n"));
}

TEST(ccSocket, DiscardPendingEmptiesTheQueue)
{
    ScriptedLineServer server(Script().Send("250-a\r\n250-b\r\n250 c\r\n"));
    auto s = Connected(server);
    EXPECT_EQ(s->ReceiveResponse(), "250-a\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    s->PumpMessages();
    EXPECT_TRUE(s->HasLine());
    EXPECT_FALSE(s->DiscardPending());
    EXPECT_FALSE(s->HasLine());
}

TEST(ccSocket, AbortEndsWaitsWithoutFailure)
{
    ScriptedLineServer server(Script().Stall(5000));
    auto s = Connected(server);
    s->Abort();
    EXPECT_EQ(s->ReceiveLine(), "");
    EXPECT_EQ(s->ReceiveResponse(), "");
}

TEST(ccSocket, ARoundTripTakesMillisecondsNotAPollStep)
{
    ScriptedLineServer server(Script().Then([](ScriptedLineServer::Session& session) {
        while (auto line = session.ReadLine())
            if (!session.Send("250 " + *line))
                return false;
        return false;
    }));
    auto s = Connected(server);
    // A wait that sat out its 100-ms pass would make every round trip last
    // at least that long; the median shrugs off the few trips a loaded
    // machine holds up for a while.
    std::vector<std::int64_t> trips;
    for (int i = 0; i < 50; ++i) {
        const ccStopwatch took;
        ASSERT_EQ(s->TransmitLine("NOOP\r\n"), 6);
        ASSERT_EQ(s->ReceiveResponse(), "250 NOOP\r\n");
        trips.push_back(took.ElapsedMs());
    }
    std::sort(trips.begin(), trips.end());
    EXPECT_LT(trips[trips.size() / 2], 100) << "median of 50 round trips, in ms";
}

TEST(ccStopwatch, ExpiresAfterItsDuration)
{
    SimulatedClock clock;
    ScopedClock use(clock);
    ccStopwatch w(500);
    EXPECT_FALSE(w.IsExpired());
    clock.Advance(499);
    EXPECT_FALSE(w.IsExpired());
    clock.Advance(1);
    EXPECT_TRUE(w.IsExpired());
    w.Restart();
    EXPECT_FALSE(w.IsExpired());
    EXPECT_EQ(w.ElapsedMs(), 0);
    EXPECT_TRUE(ccStopwatch().IsExpired());
}

struct QueueProbe : ccSocket {
    using ccSocket::m_nQueuedBytes;
};

TEST(ccSocket, AFastPeerIsHeldBackInsteadOfFillingMemory)
{
    // 16 MB of lines arrive at once; the reader takes one line, then lets
    // the thread pump as a slow file write would.
    std::string line(998, 'z');
    line += "\r\n";
    std::string burst;
    for (int i = 0; i < 16 * 1024; ++i)
        burst += line;
    ScriptedLineServer server(Script().Send(burst).WaitForPeerClose());
    QueueProbe s;
    s.m_nTimeout = 30;
    ASSERT_TRUE(s.Create());
    ASSERT_TRUE(s.OpenConnection("127.0.0.1", server.Port()));
    std::size_t peak = 0;
    std::size_t received = 0;
    while (received < burst.size()) {
        received += s.ReceiveLine().size();
        peak = std::max(peak, s.m_nQueuedBytes);
        if (received % (1u << 20) < line.size())
            (void)ThisThreadPump().PauseAndPump(20);
    }
    EXPECT_EQ(received, burst.size());
    EXPECT_LT(peak, 3u << 20) << "received lines piled up in memory";
    s.Close();
}

TEST(ccSocket, AnEndlessLineFailsTheSessionInsteadOfFillingMemory)
{
    // 100 MB without a CR, offered as fast as the client reads. Each read
    // must give up at the line cap, close the connection and leave memory
    // alone; later reads and sends fail with the same reason.
    struct Read {
        const char* name;
        std::function<void(ccSocket&)> call;
    } reads[] = {
        {"ReceiveResponse", [](ccSocket& s) { s.ReceiveResponse(); }},
        {"ReceiveLine", [](ccSocket& s) { s.ReceiveLine(); }},
    };
    constexpr std::size_t kOffered = 100u << 20;
    ResetPeakRss();
    for (const Read& read : reads) {
        SCOPED_TRACE(read.name);
        std::atomic<std::size_t> sent{0};
        ScriptedLineServer server(Script().Send("+OK").Then([&](ScriptedLineServer::Session& session) {
            const std::string block(64u << 10, 'x');
            while (sent < kOffered && session.Send(block))
                sent += block.size();
            return false;
        }));
        RecordingLog log;
        auto s = Connected(server, 300, &log);
        const std::string reason = FailureOf([&] { read.call(*s); });
        EXPECT_EQ(reason, Text(TextId::PeerLineTooLong, 1048576));
        EXPECT_THAT(log.lines, ElementsAre(reason));
        EXPECT_TRUE(s->m_bClosed);
        EXPECT_EQ(FailureOf([&] { read.call(*s); }), reason);
        EXPECT_EQ(FailureOf([&] { (void)s->TransmitLine("QUIT\r\n"); }), reason);
        ASSERT_TRUE(server.WaitForConversations(1));
        EXPECT_LT(sent, kOffered / 4) << "the peer was not stopped";
    }
    // The sanitizer build's red zones and quarantine make the figure meaningless.
    if (!kavrin::test::kSanitizerBuild) {
        EXPECT_LT(PeakRssKb(), 64 * 1024) << "peak RSS in KB";
    }
}

TEST(ccSocket, ALineAsLongAsTheCapArrivesWhole)
{
    const std::string line = std::string(LineSocketCore::kMaxPartialLine - 1, 'y') + "\r\n";
    ScriptedLineServer server(Script().SendPartial(line, 7777, 0).Send("+OK next\r\n"));
    auto s = Connected(server);
    EXPECT_TRUE(s->ReceiveLine() == line);
    EXPECT_EQ(s->ReceiveResponse(), "+OK next\r\n");
}

TEST(ccSocket, ToldSoALongLineArrivesInPiecesAndAReplyThatLongStillFails)
{
    // 5 MB in one line, a CR at a piece's edge and a lone CR inside: the
    // pieces (none ending in CR) put together give the line, and the next
    // line follows whole. A reply line that long is refused all the same.
    std::string line(5u << 20, 'b');
    line[LineSocketCore::kMaxPartialLine] = '\r';
    line[3u << 20] = '\r';
    line += "\r\n";
    ScriptedLineServer server(Script().SendPartial(line, 65536, 0).Send("next\r\n").Send(line));
    auto s = Connected(server);
    s->DeliverLongLinesInPieces();
    std::string whole;
    int pieces = 0;
    while (whole.size() < line.size()) {
        const std::string piece = s->ReceiveLine();
        ASSERT_FALSE(piece.empty());
        if (whole.size() + piece.size() < line.size()) {
            EXPECT_TRUE(kavrin::IsLinePiece(piece) || piece.back() == '\r') << piece.size();
            EXPECT_LE(piece.size(), LineSocketCore::kMaxPartialLine + 100000);
        }
        ++pieces;
        whole += piece;
    }
    EXPECT_TRUE(whole == line);
    EXPECT_GE(pieces, 5);
    EXPECT_EQ(s->ReceiveLine(), "next\r\n");
    const std::string reason = FailureOf([&] { (void)s->ReceiveResponse(); });
    EXPECT_EQ(reason, Text(TextId::PeerLineTooLong, 1048576));
}

TEST(ccSocket, APieceOfAMailLineEndsInNeitherLfNorCr)
{
    // A line of bare line ends, as the receives happen to cut it: were a
    // piece to end in LF, a reader would take the next piece for a line's
    // start (and a "." there for the end of the mail).
    std::string line;
    for (int i = 0; i < (1 << 19); ++i)
        line += i % 7 == 3 ? "a\r" : "a\n";
    line += "\r\n";
    ScriptedLineServer server(Script().SendPartial(line, 4099, 0).Send(".\r\n"));
    auto s = Connected(server);
    s->CutAtCrLfOnly();
    s->DeliverLongLinesInPieces();
    std::string whole;
    int pieces = 0;
    while (whole.size() < line.size()) {
        const std::string piece = s->ReceiveLine();
        ASSERT_FALSE(piece.empty());
        whole += piece;
        if (whole.size() < line.size()) {
            ++pieces;
            EXPECT_TRUE(kavrin::IsLinePiece(piece)) << "piece " << pieces << " ends in " << int(piece.back());
        }
    }
    EXPECT_TRUE(whole == line);
    EXPECT_GE(pieces, 2);
    EXPECT_EQ(s->ReceiveLine(), ".\r\n");
}

TEST(ccSocket, InsideAMailsTextLineEndsThatEndNoLineAreContentAndBetweenMailsStillFailAtTheCap)
{
    // A mail's line with 2 MB of bare LFs and 3 MB of lone CRs (no CR LF
    // among them), received before the reader says that a mail's text
    // comes: as its content they go on in pieces that never part a CR LF,
    // and put together they are the peer's bytes. The same kind of run
    // after the mail, where a reply is read, fails the session at the cap.
    const std::string mail =
        "Subject: odd\r\n\r\nbefore" + std::string(2u << 20, '\n') + std::string(3u << 20, '\r') + "after\r\n";
    ScriptedLineServer server(Script().Send("+OK\r\n" + mail + ".\r\n" + std::string(2u << 20, '\r')));
    RecordingLog log;
    auto s = Connected(server, 300, &log);
    s->CutAtCrLfOnly();
    s->DeliverLongLinesInPieces();
    s->KeepTextInPlace();
    EXPECT_EQ(s->ReceiveResponse(), "+OK\r\n");
    // More of the run than the cap is here before the mail's reading begins.
    const ccStopwatch limit(10000);
    while (s->GetPendingText().size() <= LineSocketCore::kMaxPartialLine && !limit.IsExpired())
        (void)ThisThreadPump().PauseAndPump(2);
    EXPECT_GT(s->GetPendingText().size(), LineSocketCore::kMaxPartialLine);

    s->ReadingMessageText(true);
    std::string received;
    while (received.size() < mail.size()) {
        const std::string_view text = s->PeekText();
        ASSERT_FALSE(text.empty());
        const std::size_t take = std::min(text.size(), mail.size() - received.size());
        received.append(text.substr(0, take));
        s->TakeText(take);
        if (take == text.size() && received.back() == '\r' && received.size() < mail.size()) {
            EXPECT_NE(mail[received.size()], '\n') << "a piece parted a CR LF at " << received.size();
        }
    }
    EXPECT_TRUE(received == mail);
    s->ReadingMessageText(false);
    EXPECT_TRUE(log.lines.empty());

    EXPECT_EQ(s->ReceiveLine(), ".\r\n");
    const std::string reason = FailureOf([&] { (void)s->ReceiveResponse(); });
    EXPECT_EQ(reason, Text(TextId::PeerLineTooLong, 1048576));
    EXPECT_THAT(log.lines, ElementsAre(reason));
}

TEST(ccSocket, ToldSoLineEndsThatEndNoLineFailTheSessionAtTheCapAsALongLineWould)
{
    // Half a mail line, then bare LFs or lone CRs without end: no piece may
    // end in them and no CR LF comes, so no reader could ever take them.
    // They must stop at the line cap as fast as a line without line end,
    // whether the text is kept in place or cut as it comes.
    struct Flood {
        const char* bytes;
        bool inPlace;
    } floods[] = {{"\n", true}, {"\r", true}, {"\n", false}, {"\r", false}};
    constexpr std::size_t kOffered = 64u << 20;
    const std::string before = "From: a\r\nhalf";
    ResetPeakRss();
    for (const Flood& flood : floods) {
        SCOPED_TRACE(std::string(flood.inPlace ? "in place, " : "cut, ") + (flood.bytes[0] == '\n' ? "LF" : "CR"));
        std::atomic<std::size_t> sent{0};
        ScriptedLineServer server(Script().Send(before).Then([&](ScriptedLineServer::Session& session) {
            const std::string block(64u << 10, flood.bytes[0]);
            while (sent < kOffered && session.Send(block))
                sent += block.size();
            return false;
        }));
        RecordingLog log;
        auto s = Connected(server, 300, &log);
        s->CutAtCrLfOnly();
        s->DeliverLongLinesInPieces();
        if (flood.inPlace)
            s->KeepTextInPlace();
        std::string read;
        const std::string reason = FailureOf([&] {
            for (;;)
                read += s->ReceiveLine();
        });
        EXPECT_EQ(reason, Text(TextId::PeerLineTooLong, 1048576));
        EXPECT_EQ(before.compare(0, read.size(), read), 0) << read.size();
        EXPECT_THAT(log.lines, ElementsAre(reason));
        ASSERT_TRUE(server.WaitForConversations(1));
        EXPECT_LT(sent, kOffered / 4) << "the peer was not stopped";
    }
    if (!kavrin::test::kSanitizerBuild) {
        EXPECT_LT(PeakRssKb(), 64 * 1024) << "peak RSS in KB";
    }
}

TEST(ccSocket, AFailedReceiveIsLoggedWithItsReasonAndCloses)
{
    struct ResetPeer : ccSocket {
        int Receive(void*, int, int) override
        {
            SetLastSocketError(WSAECONNRESET);
            return -1;
        }
    };
    RecordingLog log;
    ResetPeer s;
    s.m_pLog = &log;
    ASSERT_TRUE(s.Create());
    s.OnReceive(0);
    EXPECT_TRUE(s.m_bClosed);
    // In the system's words, never as a Windows error number.
    EXPECT_THAT(log.lines, ElementsAre("Empfang von der Gegenstelle nicht erfolgreich (Connection reset by peer) - "
                                       "Verbindung geschlossen"));
}

} // namespace
} // namespace kavrin::test
