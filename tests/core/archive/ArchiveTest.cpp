// The archive stream's byte layout, and its refusal of damaged input.
#include "core/archive/ArchiveReader.h"
#include "core/archive/ArchiveWriter.h"
#include "core/archive/AtomicFile.h"
#include "core/ccException.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

using kavrin::ArchiveReader;
using kavrin::ArchiveWriter;
using kavrin::AtomicFile;

namespace {

// Only the first max bytes are shown, two digits each, so a caller that compares a whole stream
// must pass a limit above its length. The cast to unsigned char keeps a byte such as 0xfe from
// being sign-extended to fffffffe, which would not fit buf.
std::string Hex(std::string_view bytes, std::size_t max = 8)
{
    std::string out;
    char buf[4];
    for (std::size_t i = 0; i < bytes.size() && i < max; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned char>(bytes[i]));
        out += buf;
    }
    return out;
}

// Binary mode keeps the line ends as they are on disk. A file that cannot be opened gives an empty
// string, just as an empty file does, so the tests compare with texts that are not empty.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TEST(Archive, IntsAndTimesAreLittleEndian)
{
    ArchiveWriter w;
    w.WriteInt(4);
    w.WriteInt(-2);
    w.WriteTime(0x0102030405060708LL);
    w.WriteFlag(true);
    // The four values take 4 + 4 + 8 + 4 = 20 bytes: a flag is as wide as an int, and -2 goes out
    // in two's complement. The limit of 32 lies above 20, so surplus bytes would show too.
    EXPECT_EQ(Hex(w.Bytes(), 32), "04000000feffffff0807060504030201" "01000000");

    ArchiveReader r(w.Bytes());
    EXPECT_EQ(r.ReadInt(), 4);
    EXPECT_EQ(r.ReadInt(), -2);
    EXPECT_EQ(r.ReadTime(), 0x0102030405060708LL);
    EXPECT_TRUE(r.ReadFlag());
    EXPECT_EQ(r.BytesLeft(), 0u);
}

TEST(Archive, StringLengthPrefixForms)
{
    // One byte carries lengths up to 254; ff announces two more bytes and ffffff four more, lowest
    // byte first. 300 is 0x012c, hence ff2c01. 65534 already takes the longest form, since in two
    // bytes it would read fffeff, the marker that the damaged-input test expects to be refused.
    struct Case {
        std::size_t length;
        std::string prefix;
    } cases[] = {
        {0, "00"},           {254, "fe"},
        {255, "ffff00"},     {300, "ff2c01"},
        {65533, "fffdff"},   {65534, "ffffff" "feff0000"},
        {70000, "ffffff" "70110100"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const std::string text(c.length, 'x');
        ArchiveWriter w;
        w.WriteString(text);
        EXPECT_EQ(Hex(w.Bytes(), c.prefix.size() / 2), c.prefix);
        // The prefix text has two digits per byte, so 300 characters must take 3 + 300 = 303
        // bytes.
        EXPECT_EQ(w.Bytes().size(), c.prefix.size() / 2 + c.length);
        ArchiveReader r(w.Bytes());
        EXPECT_EQ(r.ReadString(), text);
        EXPECT_EQ(r.BytesLeft(), 0u);
    }
}

TEST(Archive, DamagedInputThrowsWithoutHugeAllocation)
{
    // The explicit lengths keep the zero bytes, at which a plain literal would end. The second
    // literal is split because a hex escape would go on to swallow the letters abc as further
    // digits.
    const std::string cases[] = {
        std::string("\x02\x00\x00", 3),                       // int cut short
        std::string("\x05" "abc", 4),                         // string cut short
        std::string("\xff\xff\xff\xff\xff\xff\x7f", 7) + "ab", // 2 GB length, 2 bytes left
        std::string("\xff\xfe\xff", 3) + "abc",               // wide-character marker
    };
    for (const auto& bytes : cases) {
        SCOPED_TRACE(Hex(bytes));
        ArchiveReader r(bytes, "Messages.tmp");
        try {
            // The size picks the call: just the cut int has 3 bytes, the string cases have 4, 9
            // and 6. A new string case of 3 bytes would be read as an int.
            if (bytes.size() == 3)
                (void)r.ReadInt();
            else
                (void)r.ReadString();
            FAIL() << "no error";
        } catch (const ccException& e) {
            EXPECT_NE(e.GetReason().find("Messages.tmp"), std::string::npos) << e.GetReason();
        }
    }
}

TEST(Archive, FileRoundTripAcrossBufferBoundaries)
{
    kavrin::test::TempFolder dir;
    const std::string path = dir / "state.tmp";
    {
        AtomicFile file(path);
        ArchiveWriter w(file);
        w.WriteInt(1);
        w.WriteInt(5000);
        for (int i = 0; i < 5000; ++i) {
            // Lengths run from 0 to 299, so both the one-byte and the three-byte prefix occur and
            // the entries do not line up with a buffer's size.
            w.WriteString(std::string(static_cast<std::size_t>(i % 300), static_cast<char>('a' + i % 26)));
            w.WriteTime(i);
        }
        // What the writer still holds has to reach the file before Commit puts it in place.
        w.Flush();
        file.Commit();
    }
    auto r = ArchiveReader::OpenFile(path);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->ReadInt(), 1);
    ASSERT_EQ(r->ReadInt(), 5000);
    for (int i = 0; i < 5000; ++i) {
        // ASSERT ends the test at the first difference, since one wrong length would shift every
        // later read.
        ASSERT_EQ(r->ReadString(), std::string(static_cast<std::size_t>(i % 300), static_cast<char>('a' + i % 26)));
        ASSERT_EQ(r->ReadTime(), i);
    }
    EXPECT_EQ(r->BytesLeft(), 0u);
    EXPECT_FALSE(ArchiveReader::OpenFile(dir / "missing.tmp"));
}

// The names in a folder, sorted.
std::vector<std::string> NamesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // The iterator gives the names in no specified order.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(AtomicFile, TargetKeepsOldContentUntilCommit)
{
    kavrin::test::TempFolder dir;
    const std::string path = dir / "msgids.tmp";
    // The unnamed stream is closed at the end of this statement, so the old content is on disk
    // before the writer starts.
    std::ofstream(path) << "old";
    {
        AtomicFile file(path);
        file.Write("new content");
        EXPECT_EQ(ReadAll(path), "old");
        // Destroyed without Commit: a failed save.
    }
    EXPECT_EQ(ReadAll(path), "old");
    EXPECT_EQ(NamesIn(dir.path()), std::vector<std::string>{"msgids.tmp"}) << "no temporary file left";
    {
        AtomicFile file(path);
        file.Write("new content");
        file.Commit();
    }
    EXPECT_EQ(ReadAll(path), "new content");
    EXPECT_EQ(NamesIn(dir.path()), std::vector<std::string>{"msgids.tmp"});
}

// The temporary file is the writer's own: files that carry a temporary-like
// name (someone's "x.new", a leftover of another run, a second writer's
// file) are never opened, truncated or removed; only when every name of
// its own is taken does the writer fail, and then it touches nothing.
TEST(AtomicFile, NeverTouchesAFileItDidNotCreate)
{
    kavrin::test::TempFolder dir;
    const std::string path = dir / "report";
    std::ofstream(path + ".new") << "the user's own";
    std::ofstream(path + ".new-0123456789abcdef") << "another run's";
    {
        AtomicFile first(path);
        AtomicFile second(path); // a second writer of this process at once
        EXPECT_NE(first.TemporaryName(), second.TemporaryName());
        first.Write("first");
        second.Write("second");
        // Only the second writer commits. The first is destroyed without a commit and must remove
        // its own temporary file but not the finished report.
        second.Commit();
    }
    EXPECT_EQ(ReadAll(path), "second");
    EXPECT_EQ(ReadAll(path + ".new"), "the user's own");
    EXPECT_EQ(ReadAll(path + ".new-0123456789abcdef"), "another run's");
    // The parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(NamesIn(dir.path()), (std::vector<std::string>{"report", "report.new", "report.new-0123456789abcdef"}));

    for (const std::string& name : AtomicFile::TemporaryNames(path))
        std::ofstream(name) << "taken";
    EXPECT_THROW(AtomicFile blocked(path), ccException);
    // This second call has to give the same names as the one that planted the files; a different
    // name would read as empty and fail.
    for (const std::string& name : AtomicFile::TemporaryNames(path))
        EXPECT_EQ(ReadAll(name), "taken");
    EXPECT_EQ(ReadAll(path), "second");
}
