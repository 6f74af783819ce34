// The receive buffer of a socket whose text stays where it arrived: what the
// readers have not taken, and where its whole lines end, survive the room
// made for the next receive, whether the text moves to the front or the
// buffer grows.
#include "net/ReceivedText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace kavrin::test {
namespace {

void Receive(ReceivedText& text, std::string_view bytes, std::size_t room, bool keepNul = true)
{
    std::memcpy(text.Room(room), bytes.data(), bytes.size());
    text.Added(bytes.size(), keepNul);
}

TEST(ReceivedText, UnreadTextAndItsLineEndSurviveTheRoomMadeForTheNextReceive)
{
    ReceivedText text;
    Receive(text, "one\r\ntwo\r\nthr", 16);
    EXPECT_EQ(text.Lines(), "one\r\ntwo\r\n");
    EXPECT_EQ(text.RestBytes(), 3u);
    text.Take(5);
    // No room left behind the text: the unread part moves to the front.
    Receive(text, "ee\r", 20);
    EXPECT_EQ(text.Unread(), "two\r\nthree\r");
    EXPECT_EQ(text.Lines(), "two\r\n");
    // A CR LF split between two receives; the buffer grows.
    Receive(text, std::string("\nfo\0r\r\n", 7), 4096, false);
    EXPECT_EQ(text.Lines(), "two\r\nthree\r\nfo r\r\n");
    EXPECT_EQ(text.RestBytes(), 0u);
    // A line taken in part (a piece): no whole line until its end comes.
    text.Take(text.Lines().size());
    Receive(text, "long line", 4096);
    text.Take(4);
    EXPECT_TRUE(text.Lines().empty());
    EXPECT_EQ(text.RestBytes(), 5u);
    Receive(text, " ends\r\nx", 4096);
    EXPECT_EQ(text.Lines(), " line ends\r\n");
    EXPECT_EQ(text.Unread(), " line ends\r\nx");
    // All of it taken: the next receive starts afresh.
    text.Take(100);
    EXPECT_TRUE(text.Unread().empty());
    Receive(text, "\r\n", 4096);
    EXPECT_EQ(text.Lines(), "\r\n");
}

TEST(ReceivedText, WhereAPieceMayEndAndTheLineEndsBehindItSurviveTheRoomMadeToo)
{
    // A piece of a long line may end at its last byte that is neither CR
    // nor LF; the CRs and LFs behind it wait for what follows.
    ReceivedText text;
    Receive(text, "a\r\nhalf\r\r", 16);
    EXPECT_EQ(text.PieceBytes(), 7u);
    EXPECT_EQ(text.EndingBytes(), 2u);
    text.Take(3);
    EXPECT_EQ(text.PieceBytes(), 4u);
    // More of them, received after a move to the front.
    Receive(text, "\r\r\r\r\r\r\r\r\r\r", 12);
    EXPECT_EQ(text.Unread(), "half\r\r\r\r\r\r\r\r\r\r\r\r");
    EXPECT_EQ(text.PieceBytes(), 4u);
    EXPECT_EQ(text.EndingBytes(), 12u);
    // The piece taken: nothing left that a piece may end in.
    text.Take(4);
    EXPECT_EQ(text.PieceBytes(), 0u);
    EXPECT_EQ(text.EndingBytes(), 12u);
    Receive(text, "x", 4096);
    EXPECT_EQ(text.PieceBytes(), 13u);
    EXPECT_EQ(text.EndingBytes(), 0u);
    Receive(text, "\r", 4096);
    EXPECT_EQ(text.EndingBytes(), 1u);
    Receive(text, "\n", 4096);
    EXPECT_EQ(text.Lines(), text.Unread());
    EXPECT_EQ(text.EndingBytes(), 0u);
}

} // namespace
} // namespace kavrin::test
