// Date texts, directory listing, CSV writing and the small byte helpers.
#include "core/FormatText.h"
#include "core/ccException.h"
#include "core/datefile/AddressChar.h"
#include "core/datefile/ByteHelpers.h"
#include "core/datefile/CsvText.h"
#include "core/datefile/DateText.h"
#include "core/datefile/FileHelpers.h"
#include "core/datefile/Wildcard.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Sets the time zone for one test and restores the previous one.
class ScopedTimeZone {
public:
    // getenv may return a pointer into the environment that setenv then changes, so the old value
    // is copied into m_old before TZ is overwritten. tzset makes the C library take up the new
    // zone.
    explicit ScopedTimeZone(const char* tz)
    {
        if (const char* old = std::getenv("TZ"))
            m_old = old;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    ~ScopedTimeZone()
    {
        // A TZ that was not set before is removed rather than set to an empty text, because an
        // empty TZ is a setting of its own and not the system default.
        if (m_old)
            ::setenv("TZ", m_old->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    // Empty when TZ was not set at all, which differs from a TZ set to an empty text.
    std::optional<std::string> m_old;
};

// Turns UTC calendar fields into a time_t. timegm ignores TZ, so the result is the same inside and
// outside a ScopedTimeZone; mktime would shift it by the local offset.
std::time_t Utc(int year, int month, int day, int hour, int minute, int second)
{
    std::tm tm{};
    // std::tm counts years from 1900 and months from 0, so March 2006 is stored as 106 and 2.
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return ::timegm(&tm);
}

TEST(DateText, HeaderCarriesEnglishNamesAndTheLocalZoneOffset)
{
    // POSIX zone texts give the offset with its sign reversed: "CET-1" lies one hour east of UTC
    // and appears as +0100. The rule M3.5.0 starts summer time on the last Sunday of March, so 7
    // March still gets +0100 and 08:05:02 becomes 09:05:02, while 1 July gets +0200. "IST-5:30"
    // covers an offset that is not a whole hour.
    const struct {
        const char* tz;
        std::time_t when;
        const char* line;
    } cases[] = {
        {"CET-1CEST,M3.5.0,M10.5.0/3", Utc(2006, 3, 7, 8, 5, 2), "Date: Tue, 07 Mar 2006 09:05:02 +0100\r\n"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", Utc(2006, 7, 1, 12, 0, 0), "Date: Sat, 01 Jul 2006 14:00:00 +0200\r\n"},
        {"UTC0", Utc(2006, 1, 1, 0, 0, 0), "Date: Sun, 01 Jan 2006 00:00:00 +0000\r\n"},
        {"EST5EDT,M3.2.0,M11.1.0", Utc(2006, 12, 31, 23, 59, 59), "Date: Sun, 31 Dec 2006 18:59:59 -0500\r\n"},
        {"IST-5:30", Utc(2006, 3, 7, 0, 0, 0), "Date: Tue, 07 Mar 2006 05:30:00 +0530\r\n"},
    };
    for (const auto& c : cases) {
        ScopedTimeZone zone(c.tz);
        EXPECT_EQ(kavrin::FormatDateHeader(c.when), c.line) << c.tz;
    }
    // Without a given time the rest of the line cannot be foretold, so just its start is compared.
    EXPECT_TRUE(FormatDateHeader().starts_with("Date: "));
}

TEST(DateText, Stamp)
{
    // With UTC fixed, 23:00 on 31 December cannot slip into the next day through a local offset.
    ScopedTimeZone zone("UTC0");
    EXPECT_EQ(kavrin::FormatDateStamp(Utc(2006, 12, 31, 23, 0, 0)), "20061231");
    EXPECT_EQ(kavrin::FormatDateStamp(Utc(2006, 3, 7, 0, 0, 0)), "20060307");
    EXPECT_EQ(FormatDateStamp().size(), 8u);
}

// Directory order is unspecified, so lists are sorted before they are compared. The order is by
// byte, which puts capitals first: "B.MSG" comes before "a.msg".
std::vector<std::string> Sorted(std::vector<std::string> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

TEST(FileHelpers, ListDirectoryMatchesCaseInsensitiveWildcards)
{
    kavrin::test::TempFolder tmp;
    for (const char* name : {"a.msg", "B.MSG", "c.txt", "README", "x.msg.old"})
        std::ofstream(tmp / name) << "x";
    // A folder whose name fits the file masks, so that the checks below show the last argument at
    // work: false lists files, true lists folders.
    std::filesystem::create_directory(tmp / "d.msg");
    std::filesystem::create_directory(tmp / "sub");
    const std::string dir = tmp.path().string() + "/";

    // The old entry must be gone after the call: ListDirectory replaces the content of the list
    // and does not append to it.
    std::vector<std::string> names{"stale"};
    EXPECT_TRUE(ListDirectory(names, dir + "*.msg", false));
    EXPECT_EQ(Sorted(names), (std::vector<std::string>{"B.MSG", "a.msg"}));
    EXPECT_TRUE(ListDirectory(names, dir + "*.MSG", true));
    EXPECT_EQ(names, (std::vector<std::string>{"d.msg"}));
    EXPECT_TRUE(ListDirectory(names, dir + "?.Msg", false));
    EXPECT_EQ(Sorted(names), (std::vector<std::string>{"B.MSG", "a.msg"}));
    EXPECT_TRUE(ListDirectory(names, dir + "*", false));
    EXPECT_EQ(Sorted(names), (std::vector<std::string>{"B.MSG", "README", "a.msg", "c.txt", "x.msg.old"}));
    EXPECT_TRUE(ListDirectory(names, dir + "*", true));
    EXPECT_EQ(Sorted(names), (std::vector<std::string>{"d.msg", "sub"}));

    names = {"stale"};
    // No match gives false and still empties the list, so a caller does not go on with old names.
    EXPECT_FALSE(ListDirectory(names, dir + "*.xyz", false));
    EXPECT_TRUE(names.empty());
    EXPECT_FALSE(ListDirectory(names, dir + "missing/*", false));

    // An empty folder still holds "." and "..": the search finds something.
    EXPECT_TRUE(ListDirectory(names, dir + "sub/*", false));
    EXPECT_TRUE(names.empty());
}

TEST(FileHelpers, WildcardRules)
{
    // "*.*" and "readme.*" also match a name without a dot, as DOS masks do. "?" stands for
    // exactly one character, so "a?c" rejects "ac". A mask must use up the whole name: "*a*b*c"
    // fails on "xaxbxcx" because of the last x.
    const struct {
        const char* mask;
        const char* name;
        bool match;
    } cases[] = {
        {"*.msg", "0001.MSG", true},   {"*.msg", "a.msg.old", false}, {"*.*", "README", true},
        {"readme.*", "README", true},  {"a?c", "abc", true},          {"a?c", "ac", false},
        {"*a*b*c*", "xaxbxcx", true},  {"*a*b*c", "xaxbxcx", false},  {"", "", true},
        {"**", "anything", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kavrin::MatchWildcard(c.mask, c.name), c.match) << c.mask << " " << c.name;
}

TEST(FileHelpers, ExistsAndSize)
{
    kavrin::test::TempFolder tmp;
    std::ofstream(tmp / "ten") << "0123456789";
    EXPECT_TRUE(FileExists(tmp / "ten"));
    EXPECT_TRUE(FileExists(tmp.path().string()));
    EXPECT_FALSE(FileExists(tmp / "none"));
    EXPECT_FALSE(FileExists(""));
    EXPECT_EQ(GetFileSize32(tmp / "ten"), 10);
    // A missing file gives 0, the same as an empty one; FileExists tells the two apart.
    EXPECT_EQ(GetFileSize32(tmp / "none"), 0);
    EXPECT_FALSE(RegisterComServer(tmp / "none.so"));
}

TEST(CsvText, ReplacesSeparatorsWithoutChainingOrCutting)
{
    std::ostringstream out;
    // The comma becomes a point and the semicolon a comma, both judged on the original character.
    // Replacing the semicolons first and the commas afterwards would give "a.b.c".
    WriteCsvText(out, "a,b;c");
    EXPECT_EQ(out.str(), "a.b,c");
    // Appended to a row in memory the same way, after what it holds.
    std::string appended = "x;";
    // The semicolon already in the row stays, since just the added text is converted.
    AppendCsvText(appended, "a,b;c");
    EXPECT_EQ(appended, "x;a.b,c");

    // A composed row far beyond 1023 characters reaches the file whole.
    const std::string subject(3000, 's');
    // The three semicolons turn into three commas, one character for one, so the written size must
    // equal the size of the row.
    const std::string row = FormatComposed("\"%s\";\"%s\";%d;\"%s\"\r\n", "from@example.org", "to@example.org", 12345, subject);
    std::ostringstream big;
    WriteCsvText(big, row);
    const std::string written = big.str();
    EXPECT_EQ(written.size(), row.size());
    EXPECT_TRUE(written.ends_with(subject + "\"\r\n"));
    EXPECT_EQ(std::count(written.begin(), written.end(), ','), 3);

    std::ostringstream broken;
    // The stream is already broken before the call, so the write must end in an exception and not
    // in a silently lost row.
    broken.setstate(std::ios::badbit);
    EXPECT_THROW(WriteCsvText(broken, "x"), ccException);
}

TEST(AddressChar, StrictAndLooseSets)
{
    for (const char c : std::string("azAZ09-.@^_{}`"))
        EXPECT_TRUE(IsAddressChar(c, true) && IsAddressChar(c, false)) << c;
    for (const char c : std::string("!#$%&'*+/=~"))
        EXPECT_TRUE(!IsAddressChar(c, true) && IsAddressChar(c, false)) << c;
    for (const char c : std::string(" \"(),:;<>?[\\]|\t\x7f"))
        EXPECT_TRUE(!IsAddressChar(c, true) && !IsAddressChar(c, false)) << c;
    EXPECT_FALSE(IsAddressChar(static_cast<unsigned char>(0xE4), false));
    EXPECT_FALSE(IsAddressChar('\0', false));
    // Every byte, against the sets as AddressChar.h describes them.
    const std::string strict = "-.@^_{}`";
    const std::string looseOnly = "!#$%&'*+/=~";
    // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
    // not end.
    for (int b = 0; b < 256; ++b) {
        const auto c = static_cast<unsigned char>(b);
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        const bool inStrict = alnum || strict.find(static_cast<char>(c)) != std::string::npos;
        const bool inLoose = inStrict || looseOnly.find(static_cast<char>(c)) != std::string::npos;
        EXPECT_EQ(IsAddressChar(c, true), inStrict) << b;
        EXPECT_EQ(IsAddressChar(c, false), inLoose) << b;
    }
}

TEST(ByteHelpers, Conversions)
{
    // Each half byte holds one decimal digit: 0x59 is 5 * 10 + 9 = 59.
    EXPECT_EQ(BcdToInt(0x59), 59);
    EXPECT_EQ(IntToBcd(59), 0x59);
    EXPECT_EQ(SwapBytes32(0x12345678u), 0x78563412u);
    EXPECT_EQ(SwapBytes16(0x1234), 0x3412);
    EXPECT_DOUBLE_EQ(ParseLocaleDecimal("3.25"), 3.25);
    EXPECT_DOUBLE_EQ(ParseLocaleDecimal("abc"), 0.0);
}

} // namespace
