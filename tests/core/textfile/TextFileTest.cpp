// Text files with byte-order marks: fixtures in every encoding made with
// iconv from one UTF-8 text, read back line by line and written byte for
// byte the way iconv writes them; line breaks, malformed input, code-page
// conversion and the writer's failures.
#include "core/textfile/CTextFileRead.h"
#include "core/textfile/CTextFileWrite.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Sanitizers.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TextFile.h"
#include "tests/support/ThreadCpuTime.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using kavrin::test::ReadTextFile;
using kavrin::test::TempFolder;
using kavrin::test::ThreadCpuMicroseconds;
using kavrin::test::WriteTextFile;

const std::string kMark = "\xEF\xBB\xBF"; // U+FEFF in UTF-8: iconv turns it into each encoding's mark

// The UTF-8 text converted by iconv into `encoding`, as a file in the folder.
std::string MadeWithIconv(const TempFolder& folder, const std::string& utf8, const std::string& encoding)
{
    const std::string source = folder / "source.txt";
    const std::string target = folder / ("fixture." + encoding);
    WriteTextFile(source, utf8);
    std::string output;
    const int rc = kavrin::test::RunCommand({"/usr/bin/iconv", "-f", "UTF-8", "-t", encoding, "-o", target, source},
                                            &output);
    if (rc != 0)
        throw std::runtime_error("iconv to " + encoding + " failed: " + output);
    return target;
}

template <class String>
std::vector<String> AllLines(CTextFileRead& file)
{
    std::vector<String> lines;
    String line;
    while (file.ReadLine(line))
        lines.push_back(line);
    return lines;
}

std::vector<std::string> LinesOfFile(const std::string& path, unsigned codePage = CP_ACP)
{
    CTextFileRead file(path);
    EXPECT_TRUE(file.SetConversionCodePage(codePage));
    return AllLines<std::string>(file);
}

std::vector<std::string> LinesOfBytes(const TempFolder& folder, const std::string& bytes)
{
    const std::string path = folder / "bytes.txt";
    WriteTextFile(path, bytes);
    return LinesOfFile(path);
}

using Lines = std::vector<std::string>;

TEST(TextFileRead, ReadsFixturesOfEveryEncodingMadeWithIconv)
{
    // Windows-1252 holds neither the mark nor the clef, so its text lacks both.
    const std::string text = "Grüße aus Köln\r\nPreis: 20 €, Note 𝄞\nletzte Zeile";
    const std::string ansiText = "Grüße aus Köln\r\nPreis: 20 €\nletzte Zeile";
    const struct {
        std::string iconvName;
        std::string source;
        TextEncoding encoding;
        Lines lines;
    } cases[] = {
        {"UTF-8", kMark + text, TextEncoding::UTF8, {"Grüße aus Köln", "Preis: 20 €, Note 𝄞", "letzte Zeile"}},
        {"UTF-16LE", kMark + text, TextEncoding::UTF16LE, {"Grüße aus Köln", "Preis: 20 €, Note 𝄞", "letzte Zeile"}},
        {"UTF-16BE", kMark + text, TextEncoding::UTF16BE, {"Grüße aus Köln", "Preis: 20 €, Note 𝄞", "letzte Zeile"}},
        // No mark: UTF-8 as it is, and the Windows code page taken as such.
        {"UTF-8", text, TextEncoding::ANSI, {"Grüße aus Köln", "Preis: 20 €, Note 𝄞", "letzte Zeile"}},
        {"WINDOWS-1252", ansiText, TextEncoding::ANSI, {"Grüße aus Köln", "Preis: 20 €", "letzte Zeile"}},
    };
    TempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.iconvName + (c.encoding == TextEncoding::ANSI ? " without mark" : " with mark"));
        const std::string path = MadeWithIconv(folder, c.source, c.iconvName);
        CTextFileRead narrow(path);
        EXPECT_EQ(narrow.GetTextEncoding(), c.encoding);
        EXPECT_EQ(AllLines<std::string>(narrow), c.lines);
        EXPECT_TRUE(narrow.AtEnd());

        // The same file as wide lines: one character per code point.
        CTextFileRead wide(path);
        const auto wideLines = AllLines<std::wstring>(wide);
        ASSERT_EQ(wideLines.size(), c.lines.size());
        EXPECT_EQ(wideLines[0], L"Grüße aus Köln");
        EXPECT_EQ(wideLines[1].substr(0, 11), L"Preis: 20 €");
        if (c.iconvName != "WINDOWS-1252") {
            EXPECT_EQ(wideLines[1].back(), L'\U0001D11E');
        }
    }
}

TEST(TextFileRead, LineBreaksOfEveryKind)
{
    const struct {
        std::string bytes;
        Lines lines;
    } cases[] = {
        {"", {""}},
        {"a\r\nb", {"a", "b"}},
        {"a\r\n", {"a", ""}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"a\rb\nc", {"a", "b", "c"}},
        {"a\n\rb", {"a", "", "b"}},
        {"\r\n", {"", ""}},
        {kMark + "x\r\ny", {"x", "y"}},
        {kMark, {""}},
        // EF BB without BF is no mark: ANSI from the first byte (not UTF-8, so Windows-1252).
        {"\xEF\xBBx", {"ï»x"}},
        {"\xEF", {"ï"}},
    };
    TempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        EXPECT_EQ(LinesOfBytes(folder, c.bytes), c.lines);
    }
}

TEST(TextFileRead, MalformedAndSupplementaryCharacters)
{
    const std::string le = "\xFF\xFE";
    const std::string be = "\xFE\xFF";
    const struct {
        const char* what;
        std::string bytes;
        std::wstring firstLine;
    } cases[] = {
        {"four-byte UTF-8", kMark + "a\xF0\x9D\x84\x9E" "b", L"a\U0001D11Eb"},
        {"stray continuation byte", kMark + "a\x80" "b", L"a\uFFFDb"},
        {"five-byte lead", kMark + "a\xF8" "b", L"a\uFFFDb"},
        {"overlong form", kMark + "\xC0\xAF", L"\uFFFD\uFFFD"},
        {"encoded surrogate", kMark + "\xED\xA0\x80", L"\uFFFD"},
        {"sequence cut by a line break", kMark + "a\xE2\x82\r\nb", L"a\uFFFD"},
        {"surrogate pair LE", le + std::string("\x34\xD8\x1E\xDD", 4), L"\U0001D11E"},
        {"surrogate pair BE", be + std::string("\xD8\x34\xDD\x1E", 4), L"\U0001D11E"},
        {"high surrogate then a letter", le + std::string("\x34\xD8" "A\0", 4), L"\uFFFDA"},
        {"low surrogate alone", be + std::string("\xDD\x1E\0B", 4), L"\uFFFDB"},
        {"high surrogate at the end", le + std::string("A\0\x34\xD8", 4), L"A\uFFFD"},
        {"odd length ends the text", le + std::string("A\0B", 3), L"A"},
    };
    TempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder / "malformed.txt";
        WriteTextFile(path, c.bytes);
        CTextFileRead file(path);
        const auto lines = AllLines<std::wstring>(file);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], c.firstLine);
    }
    // The line break after a cut sequence still ends its line.
    WriteTextFile(folder / "cut.txt", kMark + "a\xE2\x82\r\nb");
    EXPECT_EQ(LinesOfFile(folder / "cut.txt"), (Lines{"a\xEF\xBF\xBD", "b"}));
}

TEST(TextFileRead, ConversionCodePageAndLostCharacters)
{
    TempFolder folder;
    // "Łódź €" in UTF-16LE: Ł and ź are not in Windows-1252, ó and € are.
    const std::string path = MadeWithIconv(folder, kMark + "Łódź €", "UTF-16LE");
    CTextFileRead file(path);
    ASSERT_TRUE(file.SetConversionCodePage(CP_WINDOWS_1252));
    file.SetReplacementChar('#');
    std::string line;
    ASSERT_TRUE(file.ReadLine(line));
    EXPECT_EQ(line, "#\xF3" "d# \x80");
    EXPECT_TRUE(file.ConversionLost());
    file.ClearConversionLost();
    EXPECT_FALSE(file.ConversionLost());
    EXPECT_FALSE(file.SetConversionCodePage(437));
    EXPECT_EQ(file.GetConversionCodePage(), CP_WINDOWS_1252);

    // Into the system's text nothing is lost.
    CTextFileRead utf8(path);
    ASSERT_TRUE(utf8.ReadLine(line));
    EXPECT_EQ(line, "Łódź €");
    EXPECT_FALSE(utf8.ConversionLost());

    // An ANSI file with a chosen code page: the bytes stay as they are.
    const std::string latin = MadeWithIconv(folder, "Grüße", "ISO-8859-1");
    EXPECT_EQ(LinesOfFile(latin, CP_ISO_8859_1), Lines{"Gr\xFC\xDF" "e"});
    EXPECT_EQ(LinesOfFile(latin, CP_ACP), Lines{"Grüße"});
}

TEST(TextFileRead, LinesLongerThanTheBufferComeBackWhole)
{
    TempFolder folder;
    std::string longLine;
    for (int i = 0; i < 5000; ++i)
        longLine += static_cast<char>('a' + i % 26);
    longLine += "ä";
    for (const std::string encoding : {"UTF-8", "UTF-16LE", "UTF-16BE"}) {
        SCOPED_TRACE(encoding);
        const std::string path = MadeWithIconv(folder, kMark + longLine + "\r\n" + longLine, encoding);
        EXPECT_EQ(LinesOfFile(path), (Lines{longLine, longLine}));
    }
}

// UTF-16 goes through the reader's 1024-byte blocks in runs: whatever a
// block's end cuts (a surrogate pair, a CR LF, a unit whose bytes come in
// two reads of a pipe) reads as it was written, in both byte orders and
// both string forms.
TEST(TextFileRead, Utf16LinesReadTheSameWhereverABlockEndsInThem)
{
    // After the two-byte mark, unit 510 is the last of the first block and
    // unit 1022 the last of the second.
    const std::string first = std::string(510, 'x') + "𝄞y"; // the pair in units 510 and 511
    std::string second; // units 515 to 1021, then CR LF in units 1022 and 1023
    for (int unit = 515; unit < 1022; ++unit)
        second += unit % 3 == 0 ? "ä" : "b";
    std::string third; // long, with every kind of character at every place of a block
    const char* const pieces[] = {"a", "ä", "€", "𝄞", "z"};
    for (int i = 0; i < 7000; ++i)
        third += pieces[(i * 7 + i / 5) % 5];
    const Lines lines = {first, second, third, "", "ende"};
    const std::string text = kMark + first + "\r\n" + second + "\r\n" + third + "\n\r" + "ende";

    TempFolder folder;
    for (const std::string encoding : {"UTF-16LE", "UTF-16BE"}) {
        SCOPED_TRACE(encoding);
        const std::string path = MadeWithIconv(folder, text, encoding);
        EXPECT_EQ(LinesOfFile(path), lines);
        CTextFileRead wide(path);
        const auto wideLines = AllLines<std::wstring>(wide);
        ASSERT_EQ(wideLines.size(), lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            std::wstring expected;
            ToWideText(lines[i], expected, CP_UTF8);
            EXPECT_EQ(wideLines[i], expected) << "line " << i;
        }

        // Through a pipe that hands the bytes over seven at a time.
        const std::string bytes = ReadTextFile(path);
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        std::thread writer([&bytes, out = ends[1]] {
            for (std::size_t at = 0; at < bytes.size(); at += 7) {
                const std::size_t n = std::min<std::size_t>(7, bytes.size() - at);
                if (::write(out, bytes.data() + at, n) != static_cast<ssize_t>(n))
                    break;
            }
            ::close(out);
        });
        {
            CTextFileRead piped(ends[0]);
            EXPECT_EQ(AllLines<std::string>(piped), lines);
        }
        writer.join();
        ::close(ends[0]);
    }
}

TEST(TextFileRead, WholeTextAndFilesThatAreNotThere)
{
    TempFolder folder;
    WriteTextFile(folder / "three.txt", "eins\r\nzwei\ndrei");
    CTextFileRead file(folder / "three.txt");
    std::string first;
    ASSERT_TRUE(file.ReadLine(first));
    std::string rest;
    ASSERT_TRUE(file.ReadWholeText(rest, " | "));
    EXPECT_EQ(rest, "zwei | drei");
    EXPECT_TRUE(file.ReadWholeText(rest, " | "));
    EXPECT_EQ(rest, "");

    CTextFileRead missing(folder / "missing.txt");
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_TRUE(missing.AtEnd());
    std::string line = "old";
    EXPECT_FALSE(missing.ReadLine(line));
    EXPECT_FALSE(missing.ReadWholeText(line, "\n"));

    // A caller's descriptor is read from where it stands and left open.
    WriteTextFile(folder / "tail.txt", std::string("skip\xFF\xFEZ\0\r\0\n\0Y\0", 14));
    const int fd = ::open((folder / "tail.txt").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::lseek(fd, 4, SEEK_SET), 4);
    {
        CTextFileRead tail(fd);
        EXPECT_EQ(tail.GetTextEncoding(), TextEncoding::UTF16LE);
        EXPECT_EQ(AllLines<std::string>(tail), (Lines{"Z", "Y"}));
    }
    EXPECT_EQ(::fcntl(fd, F_GETFD), FD_CLOEXEC);
    ::close(fd);
}

TEST(TextFileWrite, WritesWhatIconvWrites)
{
    // Every line-break and every length of UTF-8 sequence, and a surrogate pair in UTF-16.
    const std::string text = "A ä €\r\n𝄞 Ende";
    const struct {
        TextEncoding encoding;
        std::string iconvName;
        std::string source;
    } cases[] = {
        {TextEncoding::UTF8, "UTF-8", kMark + text},
        {TextEncoding::UTF16LE, "UTF-16LE", kMark + text},
        {TextEncoding::UTF16BE, "UTF-16BE", kMark + text},
        {TextEncoding::ANSI, "UTF-8", text},
    };
    TempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.iconvName);
        const std::string expected = ReadTextFile(MadeWithIconv(folder, c.source, c.iconvName));
        const std::string narrowPath = folder / "narrow.txt";
        const std::string widePath = folder / "wide.txt";
        {
            CTextFileWrite narrow(narrowPath, c.encoding);
            EXPECT_TRUE(narrow.WriteText("A ä €"));
            EXPECT_TRUE(narrow.PutLineBreak());
            narrow << "𝄞" << ' ' << std::string("Ende");
            EXPECT_TRUE(narrow.Close());

            CTextFileWrite wide(widePath, c.encoding);
            wide << L"A ä " << L'€';
            EXPECT_TRUE(wide.PutLineBreak());
            EXPECT_TRUE(wide.WriteText(std::wstring(L"\U0001D11E Ende")));
            // The destructor closes it.
        }
        EXPECT_EQ(ReadTextFile(narrowPath), expected);
        EXPECT_EQ(ReadTextFile(widePath), expected);
    }
}

TEST(TextFileWrite, EuroSignInEachEncodingAndBackAgain)
{
    const struct {
        TextEncoding encoding;
        std::string bytes;
    } cases[] = {
        {TextEncoding::UTF8, "\xEF\xBB\xBF\xE2\x82\xAC"},
        {TextEncoding::UTF16BE, "\xFE\xFF\x20\xAC"},
        {TextEncoding::UTF16LE, "\xFF\xFE\xAC\x20"},
    };
    TempFolder folder;
    for (const auto& c : cases) {
        const std::string path = folder / "euro.txt";
        {
            CTextFileWrite file(path, c.encoding);
            file << L'\u20AC';
        }
        EXPECT_EQ(ReadTextFile(path), c.bytes);
        CTextFileRead back(path);
        std::wstring line;
        ASSERT_TRUE(back.ReadLine(line));
        EXPECT_EQ(line, L"\u20AC");
    }

    // A wide text into an ANSI file in Windows-1252 loses what that lacks.
    const std::string path = folder / "ansi.txt";
    CTextFileWrite ansi(path, TextEncoding::ANSI);
    ASSERT_TRUE(ansi.SetConversionCodePage(CP_WINDOWS_1252));
    ansi.SetReplacementChar('_');
    EXPECT_TRUE(ansi.WriteText(std::wstring(L"\u20AC\u0141")));
    EXPECT_TRUE(ansi.ConversionLost());
    EXPECT_TRUE(ansi.Close());
    EXPECT_EQ(ReadTextFile(path), "\x80_");
}

TEST(TextFileWrite, LargeTextGoesOutInBlocksAndAppearsOnlyWhenClosed)
{
    TempFolder folder;
    const std::string path = folder / "large.txt";
    WriteTextFile(path, "old content");
    std::string expected = kMark;
    {
        CTextFileWrite file(path, TextEncoding::UTF8);
        for (int i = 0; i < 1000; ++i) {
            const std::string line = "Zeile " + std::to_string(i) + " äöü";
            expected += line + "\r\n";
            file << line;
            file.PutLineBreak();
        }
        EXPECT_EQ(ReadTextFile(path), "old content");
        EXPECT_TRUE(file.Close());
    }
    EXPECT_EQ(ReadTextFile(path), expected);
}

TEST(TextFileWrite, AFileThatCannotBeWrittenReportsFailure)
{
    TempFolder folder;
    CTextFileWrite uncreatable(folder / "no/such/folder.txt", TextEncoding::UTF8);
    EXPECT_FALSE(uncreatable.IsOpen());
    EXPECT_FALSE(uncreatable.WriteText("text"));
    EXPECT_FALSE(uncreatable.PutLineBreak());
    EXPECT_FALSE(uncreatable.Close());
    EXPECT_NE(uncreatable.ErrorText().find("no/such/folder.txt"), std::string::npos) << uncreatable.ErrorText();

    // A device that takes no byte: the failure shows once the buffer goes out.
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    {
        CTextFileWrite file(full, TextEncoding::UTF16LE);
        EXPECT_TRUE(file.IsOpen());
        bool allWritten = true;
        for (int i = 0; i < 2000; ++i)
            allWritten = file.WriteText("0123456789") && allWritten;
        EXPECT_FALSE(allWritten);
        EXPECT_FALSE(file.Close());
        EXPECT_FALSE(file.ErrorText().empty());
    }
    ::close(full);
}

} // namespace

namespace {

long PeakRssKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A file of the mark, one line of `characters` letters and "\r\nnext", in
// the encoding whose units are unitBytes wide; written a megabyte at a time,
// so that the test's own text raises no peak the reading could hide in.
void WriteLongLineFile(const std::string& path, const std::string& mark, std::size_t characters, int unitBytes,
                       bool bigEndian)
{
    std::FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(mark.data(), 1, mark.size(), out);
    const auto put = [&](std::string& chunk, char c) {
        if (unitBytes == 1) {
            chunk += c;
        } else if (bigEndian) {
            chunk += '\0';
            chunk += c;
        } else {
            chunk += c;
            chunk += '\0';
        }
    };
    std::string chunk;
    for (std::size_t i = 0; i < characters; ++i) {
        put(chunk, static_cast<char>('a' + i % 26));
        if (chunk.size() >= (1u << 20)) {
            std::fwrite(chunk.data(), 1, chunk.size(), out);
            chunk.clear();
        }
    }
    for (const char c : std::string_view("\r\nnext"))
        put(chunk, c);
    std::fwrite(chunk.data(), 1, chunk.size(), out);
    ASSERT_EQ(std::fclose(out), 0);
}

} // namespace

// One line of 50 MB (a word list exported without line breaks, say) reads
// in blocks in every encoding, with memory in proportion to the line, not
// to a wide character per unit and copies of it. UTF-16 goes first: the
// peak of a longer line read before would hide what it takes.
TEST(TextFileRead, AFiftyMegabyteLineReadsQuicklyInMemoryProportionalToIt)
{
    constexpr std::size_t kFileBytes = 50u << 20;
    const struct {
        const char* name;
        std::string mark;
        int unitBytes;
        bool bigEndian;
    } forms[] = {
        {"UTF-16LE", "\xFF\xFE", 2, false},
        {"UTF-16BE", "\xFE\xFF", 2, true},
        {"ANSI", "", 1, false},
        {"UTF-8", kMark, 1, false},
    };
    TempFolder folder;
    for (const auto& form : forms) {
        SCOPED_TRACE(form.name);
        const std::size_t characters = kFileBytes / static_cast<std::size_t>(form.unitBytes);
        const std::string path = folder / "long.txt";
        WriteLongLineFile(path, form.mark, characters, form.unitBytes, form.bigEndian);
        const long before = PeakRssKb();
        const auto started = std::chrono::steady_clock::now();
        const std::int64_t cpuStarted = ThreadCpuMicroseconds();
        CTextFileRead file(path);
        std::string line;
        ASSERT_TRUE(file.ReadLine(line));
        const std::int64_t cpu = ThreadCpuMicroseconds() - cpuStarted;
        const auto took = std::chrono::steady_clock::now() - started;
        const long grown = PeakRssKb() - before;
        ASSERT_EQ(line.size(), characters);
        EXPECT_EQ(line.substr(0, 3), "abc");
        EXPECT_EQ(line[characters - 1], static_cast<char>('a' + (characters - 1) % 26));
        line = std::string();
        ASSERT_TRUE(file.ReadLine(line));
        EXPECT_EQ(line, "next");
        EXPECT_FALSE(file.ReadLine(line));
        std::printf("[ figures  ] %s: a 50 MB line read in %lld ms (%lld ms CPU), peak RSS %ld MB more\n", form.name,
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()),
                    static_cast<long long>(cpu / 1000), grown >> 10);
        if (!kavrin::test::kSanitizerBuild) {
            // The line and its growth; a wide character per unit alone is
            // four bytes a character.
            EXPECT_LT(grown, 3 * static_cast<long>(characters >> 10)) << "peak RSS growth in KB";
        }
    }
}
