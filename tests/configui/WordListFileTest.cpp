// Word-list files: import of one list written by iconv in every encoding
// the byte-order-mark reader knows, export byte for byte, and the files
// that cannot be read or written, which are reported and never taken for
// an empty list.
#include "configui/logic/WordLists.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TextFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <stdexcept>

namespace kavrin::configui {
namespace {

using test::ReadTextFile;
using test::TempFolder;
using test::WriteTextFile;

// Blank lines, blanks around the words, a repeated word, both line ends,
// letters beyond ASCII and no line end after the last line.
const std::string kList = "  Gewinnspiel \r\n\r\nKredit\tohne Schufa\n\t\r\nGewinnspiel\r\nGrüße aus Köln  \r\n€uro";
const std::vector<std::string> kEntries = {"Gewinnspiel", "Kredit\tohne Schufa", "Gewinnspiel", "Grüße aus Köln",
                                           "€uro"};

std::string MadeWithIconv(const TempFolder& folder, const std::string& utf8, const std::string& encoding)
{
    const std::string source = folder / "source.txt";
    const std::string target = folder / ("list." + encoding);
    WriteTextFile(source, utf8);
    std::string output;
    if (test::RunCommand({"/usr/bin/iconv", "-f", "UTF-8", "-t", encoding, "-o", target, source}, &output) != 0)
        throw std::runtime_error("iconv to " + encoding + " failed: " + output);
    return target;
}

TEST(WordListFile, ImportReadsEveryEncodingTrimsAndDropsBlankLines)
{
    TempFolder folder;
    const std::string mark = "\xEF\xBB\xBF"; // iconv writes it as each encoding's byte-order mark
    const std::pair<const char*, bool> encodings[] = {
        {"UTF-16LE", true}, {"UTF-16BE", true}, {"UTF-8", true}, {"UTF-8", false}, {"WINDOWS-1252", false}};
    for (const auto& [encoding, withMark] : encodings) {
        const WordListFile file = ReadWordListFile(MadeWithIconv(folder, (withMark ? mark : "") + kList, encoding));
        EXPECT_EQ(file.error, "") << encoding;
        EXPECT_EQ(file.entries, kEntries) << encoding << (withMark ? " with mark" : " without mark");
    }
    WriteTextFile(folder / "empty.txt", "");
    const WordListFile empty = ReadWordListFile(folder / "empty.txt");
    EXPECT_EQ(empty.error, "");
    EXPECT_TRUE(empty.entries.empty());
}

TEST(WordListFile, AFileThatCannotBeReadIsAnErrorNotAnEmptyList)
{
    TempFolder folder;
    const std::string pipe = folder / "pipe.txt";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::pair<std::string, const char*> cases[] = {{folder / "missing.txt", "No such file or directory"},
                                                         {folder.path().string(), "Is a directory"},
                                                         {pipe, "keine gewöhnliche Datei"}, // no writer: never waited for
                                                         {"/dev/zero", "keine gewöhnliche Datei"}};
    for (const auto& [path, reason] : cases) {
        const WordListFile file = ReadWordListFile(path);
        EXPECT_EQ(file.error, "Die Datei " + path + " kann nicht gelesen werden: " + reason);
        EXPECT_TRUE(file.entries.empty());
    }
}

// A file that is not text (a program, an image) is refused whole, naming
// the first line with a control character; tabs and CR LF line ends are text.
TEST(WordListFile, AFileThatIsNotTextIsRefused)
{
    TempFolder folder;
    WriteTextFile(folder / "tabs.txt", "viagra\tpills\r\ncasino\r\n");
    const WordListFile text = ReadWordListFile(folder / "tabs.txt");
    EXPECT_EQ(text.error, "");
    EXPECT_EQ(text.entries, (std::vector<std::string>{"viagra\tpills", "casino"}));
    const std::pair<std::string, int> cases[] = {
        {std::string("\x7f" "ELF\x02\x01\x01\0\0\0", 10), 1},
        {std::string("word\nother\nbin\0ary\n", 20), 3},
        {"ok\n\x1b[31mred\n", 2},
        {"\x89PNG\r\n\x1a\n", 2},
    };
    for (const auto& [bytes, line] : cases) {
        WriteTextFile(folder / "binary.bin", bytes);
        const WordListFile file = ReadWordListFile(folder / "binary.bin");
        EXPECT_EQ(file.error, "Die Datei " + folder / "binary.bin" + " ist keine Textdatei (Steuerzeichen in Zeile " +
                                  std::to_string(line) + ") und wird nicht importiert.");
        EXPECT_TRUE(file.entries.empty());
    }
}

TEST(WordListFile, ExportWritesTheEntriesInOrderAndNothingElse)
{
    TempFolder folder;
    const std::string path = folder / "export.txt";
    WriteTextFile(path, std::string(4096, 'x') + "\r\nold content\r\n");
    ASSERT_EQ(WriteWordListFile(path, {"Viagra", "", "Grüße", "Viagra"}), std::nullopt);
    EXPECT_EQ(ReadTextFile(path), "Viagra\r\n\r\nGrüße\r\nViagra\r\n") << "UTF-8 without a mark, old content gone";
    EXPECT_EQ(ReadWordListFile(path).entries, (std::vector<std::string>{"Viagra", "Grüße", "Viagra"}));

    ASSERT_EQ(WriteWordListFile(path, {}), std::nullopt);
    EXPECT_EQ(ReadTextFile(path), "");

    const std::string nowhere = folder / "no-such-folder/export.txt";
    const auto error = WriteWordListFile(nowhere, {"a"});
    ASSERT_TRUE(error);
    EXPECT_EQ(error->rfind("Die Datei " + nowhere + " konnte nicht geschrieben werden: ", 0), 0u) << *error;
    EXPECT_GT(error->size(), ("Die Datei " + nowhere + " konnte nicht geschrieben werden: ").size()) << "with why";
}

} // namespace
} // namespace kavrin::configui
