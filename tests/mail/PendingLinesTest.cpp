// The pending text of a message: lines appended in stored form, past the
// first block and the doublings after it, a front written away, copies and
// moves that own their text.
#include "mail/message/PendingLines.h"

#include <gtest/gtest.h>

#include <string>

using kavrin::PendingLines;

TEST(PendingLines, HoldsTheStoredFormOfWhatWasAppended)
{
    PendingLines lines;
    std::string want;
    EXPECT_TRUE(lines.empty());
    // Lines of every length up to 300 bytes, some dot-stuffed, some line
    // pieces without an end: about 200 KB, so the text grows three times.
    for (std::size_t i = 0; i < 1500; ++i) {
        const std::string part(i % 301, static_cast<char>('a' + i % 26));
        const bool stuff = i % 7 == 0;
        const bool end = i % 5 != 0;
        lines.Append(part, stuff, end);
        want += (stuff ? "." : "") + part + (end ? "\r\n" : "");
    }
    lines.Append("", false, true);
    want += "\r\n";
    EXPECT_EQ(lines.Text(), want);

    PendingLines copy = lines;
    lines.DropFront(1000);
    EXPECT_EQ(lines.Text(), want.substr(1000));
    EXPECT_EQ(copy.Text(), want);
    copy.Append("x", true, true);
    EXPECT_EQ(copy.Text(), want + ".x\r\n");

    PendingLines moved = std::move(copy);
    EXPECT_EQ(moved.Text(), want + ".x\r\n");
    moved.DropFront(moved.Text().size());
    EXPECT_TRUE(moved.empty());

    lines.Release();
    EXPECT_TRUE(lines.empty());
    lines.Append("again", false, true);
    EXPECT_EQ(lines.Text(), "again\r\n");
    PendingLines empty;
    lines = empty;
    EXPECT_TRUE(lines.empty());
}
