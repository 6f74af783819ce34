// The administrator's download and upload sequences against a scripted
// link: retries, piece counts that give no percentage, replies that are no
// answer, the confirmation before success, and Cancel.
#include "admin/remote/ConfigTransfer.h"
#include "core/config/ConfigTransfer.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace kavrin::adminui {
namespace {

// Answers each command from a table of scripted replies, in order.
class ScriptedLink : public ReplyLink {
public:
    std::deque<std::string> replies;
    std::vector<std::string> sent;
    int stale = 0;

    void DropStale(bool) override { ++stale; }
    void Send(const std::string& command) override { sent.push_back(command); }
    // Each call uses up one scripted reply. An empty queue throws ccException as a time-out would,
    // so a script that simply stops early, such as {"OK", "001"}, plays a service that falls
    // silent.
    std::string Reply(int) override
    {
        if (replies.empty())
            throw ccException("time-out");
        std::string reply = replies.front();
        replies.pop_front();
        return reply;
    }
};

class RecordingStatus : public TransferStatus {
public:
    std::vector<std::pair<std::string, int>> shown;
    int cancelAfter = -1; // cancel at this status

    bool Show(const std::string& text, int percent) override
    {
        shown.emplace_back(text, percent);
        // The text is stored before the comparison, so the size includes the current status. With
        // cancelAfter = 1 the first call gives 1 <= 1 and goes on, the second gives 2 <= 1 and
        // cancels; -1 lets everything through.
        return cancelAfter < 0 || static_cast<int>(shown.size()) <= cancelAfter;
    }
};

// The suffix comes from the product's own CheckSuffix, so these tests cover how pieces are framed
// and checked, not whether the suffix itself is computed correctly.
std::string Piece(const std::string& text) { return text + CheckSuffix(text); }

TEST(ConfigTransfer, PercentNeverDividesByZeroAndIsClamped)
{
    struct Case {
        // A count of 0 must yield 0 whatever the index. An index past the count is capped: 9 of 4
        // would be 225 percent and has to come out as 100.
        std::size_t index, count;
        int percent;
    } const cases[] = {{0, 0, 0}, {5, 0, 0}, {1, 4, 25}, {4, 4, 100}, {9, 4, 100}};
    for (const Case& c : cases)
        EXPECT_EQ(ProgressPercent(c.index, c.count), c.percent) << c.index << "/" << c.count;
}

TEST(ConfigTransfer, DownloadRetriesBadPiecesAndSurvivesOddCounts)
{
    // "000" and non-digits announce no usable count: the pieces still come.
    for (const std::string count : {"002", "000", "x1?"}) {
        ScriptedLink link;
        // One reply per command: "OK" answers d999A, the count d998A, "first" d000A. The log line
        // carries no valid suffix, so d001A is asked a second time and gets "second"; "..."
        // answers d002A and ends the download.
        link.replies = {"OK", count, Piece("first"), "10:00:00: a log line", Piece("second"), "..."};
        RecordingStatus status;
        EXPECT_EQ(DownloadConfiguration(link, status), (std::vector<std::string>{"first", "second"})) << count;
        EXPECT_EQ(link.sent, (std::vector<std::string>{"d999A", "d998A", "d000A", "d001A", "d001A", "d002A"}));
        for (const auto& [text, percent] : status.shown)
            EXPECT_TRUE(percent >= 0 && percent <= 100) << text;
        EXPECT_EQ(status.shown.back(), (std::pair<std::string, int>{"Received Configuration...", 100}));
    }
}

TEST(ConfigTransfer, DownloadFailures)
{
    struct Case {
        const char* why;
        std::deque<std::string> replies;
    };
    std::deque<std::string> tenBad{"OK", "001"};
    // One bad reply for every permitted try, so the first piece never arrives intact.
    for (int i = 0; i < kTriesPerPiece; ++i)
        tenBad.push_back("garbage");
    const Case cases[] = {
        {"no OK", {"NAK"}},
        {"count of two characters", {"OK", "12"}},
        {"ten failed tries", tenBad},
        {"time-out", {"OK", "001"}},
    };
    for (const Case& c : cases) {
        ScriptedLink link;
        link.replies = c.replies;
        RecordingStatus status;
        EXPECT_THROW((void)DownloadConfiguration(link, status), ccException) << c.why;
    }
}

TEST(ConfigTransfer, UploadSucceedsOnlyAfterTheServiceConfirmedEveryPiece)
{
    const std::vector<std::string> pieces{"alpha", "beta"};
    ScriptedLink link;
    // In order these answer u997, u000 (refused), u000 again, u001, u998 and u999. The NAK must
    // cause a resend of the same piece, not a move to the next one.
    link.replies = {"OK", "NAK", "OK", "OK", "OK", "OK"};
    RecordingStatus status;
    UploadConfiguration(link, status, pieces);
    EXPECT_EQ(link.sent, (std::vector<std::string>{"u997\n", "u000" + Piece("alpha"), "u000" + Piece("alpha"),
                                                   "u001" + Piece("beta"), "u998\n", "u999\n"}));
    EXPECT_EQ(status.shown.back().second, 100);

    // The service lost a piece: nothing is applied and the upload fails.
    ScriptedLink lost;
    // Both pieces are accepted, but the NAK answers u998, the check before applying. The last
    // command sent must therefore be u998; a u999 after it would apply an incomplete
    // configuration.
    lost.replies = {"OK", "OK", "OK", "NAK"};
    EXPECT_THROW(UploadConfiguration(lost, status, pieces), ccException);
    EXPECT_EQ(lost.sent.back(), "u998\n");
}

TEST(ConfigTransfer, CancelSendsNothingMore)
{
    ScriptedLink link;
    // Enough replies for the whole upload of two pieces (u997, u000, u001, u998, u999), so only
    // the cancel can stop it, not a time-out.
    link.replies = {"OK", "OK", "OK", "OK", "OK"};
    RecordingStatus status;
    status.cancelAfter = 1; // cancelled while "Contacting" was shown
    EXPECT_THROW(UploadConfiguration(link, status, {"alpha", "beta"}), TransferCancelled);
    EXPECT_EQ(link.sent, (std::vector<std::string>{"u997\n"}));
}

} // namespace
} // namespace kavrin::adminui
