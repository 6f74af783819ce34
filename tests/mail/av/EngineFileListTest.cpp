// The engine file list: totals that wrap and carry negative "%d" values,
// the walk of a folder by paths (order, links), the CRC cache that notices
// every change, and the plain-name rule for names from an update host.
#include "core/codec/Crc32.h"
#include "mail/av/EngineFileList.h"
#include "tests/mail/av/AvTestSupport.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace kavrin::test {
namespace {

namespace fs = std::filesystem;
using namespace kavrin::av;

// The expected values come from the string in memory, independent of the file reading under test.
std::uint32_t Crc(const std::string& text)
{
    std::uint32_t crc = 0;
    (void)CCrc32Static::ComputeStringCrc(text, crc);
    return crc;
}

// Compares the total in three forms: summed from the disk, from the list built in memory, and from
// the list after saving and loading, where the negative numbers must turn back into the same 32
// bits.
TEST(EngineFileList, DiskAndRecordedTotalsAgreeWithNegativeValuesAndNesting)
{
    TempFolder folder;
    fs::create_directories(folder / "AV/db/deep");
    // Contents whose CRC-32 has the top bit set are written as negative numbers.
    std::vector<std::pair<std::string, std::string>> files;
    // Tries texts until four have a CRC with the top bit set, and puts them by turns directly in
    // AV and two folders deeper.
    for (int i = 0; files.size() < 4; ++i) {
        const std::string text = "signature " + std::to_string(i);
        if (Crc(text) & 0x80000000u)
            files.emplace_back(files.size() % 2 ? "AV/db/deep/f" + std::to_string(i) : "AV/f" + std::to_string(i), text);
    }
    // Four values of at least 2^31 add up to at least 2^33, so this sum is certain to wrap, as the
    // totals under test must.
    std::uint32_t expected = 0;
    for (const auto& [name, text] : files) {
        std::ofstream(folder / name) << text;
        expected += Crc(text);
    }
    RecordFileList(folder.path());
    const std::string xml = ReadFile(folder / kFileListName);
    // Shows that a negative number really stands in the XML; otherwise the comparisons below could
    // pass without covering that case.
    EXPECT_NE(xml.find(">-"), std::string::npos) << xml;

    std::uint32_t disk = 0;
    const ccXML_Document list = DiskFileList(folder.path().string() + "/", disk);
    ccXML_Document loaded;
    ASSERT_TRUE(loaded.Load(folder / kFileListName));
    EXPECT_EQ(disk, expected);
    EXPECT_EQ(RecordedTotal(list), expected);
    EXPECT_EQ(RecordedTotal(loaded), expected);
}

// Folders and files are created out of alphabetical order, so the expected sequence cannot simply
// be the order of creation.
TEST(EngineFileList, WalkListsFilesThenFoldersAndFollowsNoFolderLink)
{
    TempFolder folder;
    fs::create_directories(folder / "AV/b");
    fs::create_directories(folder / "AV/a");
    // Lies beside AV, so its file can get into the list only through a link.
    fs::create_directories(folder / "outside");
    std::ofstream(folder / "AV/z.dat") << "z";
    std::ofstream(folder / "AV/a/y.dat") << "y";
    std::ofstream(folder / "outside/x.dat") << "x";
    fs::create_symlink(folder / "outside/x.dat", folder / "AV/link.dat");
    fs::create_symlink(folder / "outside", folder / "AV/c");

    std::uint32_t total = 0;
    const ccXML_Document list = DiskFileList(folder.path().string() + "/", total);
    std::vector<std::string> seen;
    WalkFileList(list, [&](const FileListEntry& entry) {
        seen.push_back(entry.Path() + (entry.IsFile() ? "" : "/"));
        return true;
    });
    // The file link counts as a file, while the folder link "c" is absent altogether. y.dat comes
    // after "AV/b/": the children of a folder follow once its siblings are done.
    EXPECT_EQ(seen, (std::vector<std::string>{"AV/link.dat", "AV/z.dat", "AV/a/", "AV/b/", "AV/a/y.dat"}));
    // "x" counts once, through the file link; had the folder link been followed as well, it would
    // count twice.
    EXPECT_EQ(total, Crc("x") + Crc("z") + Crc("y"));

    // A visitor that declines a folder keeps its children out.
    seen.clear();
    // The return value for a folder decides whether the walk goes down into it; "a" is itself
    // still shown to the visitor.
    WalkFileList(list, [&](const FileListEntry& entry) {
        seen.push_back(entry.Path());
        return entry.element.Name != "a";
    });
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "AV/a/y.dat"), 0);
}

// All three contents are four bytes long, so a cache that compared sizes alone would return the
// old checksum.
TEST(EngineFileList, CachedChecksumFollowsEveryChangeOfTheFile)
{
    TempFolder folder;
    const std::string path = folder / "engine.dat";
    std::uint32_t crc = 0;
    EXPECT_FALSE(CachedFileCrc(path, crc));
    EXPECT_EQ(crc, 0u);
    std::ofstream(path) << "aaaa";
    ASSERT_TRUE(CachedFileCrc(path, crc));
    EXPECT_EQ(crc, Crc("aaaa"));
    std::ofstream(path) << "bbbb"; // same size, rewritten in place
    ASSERT_TRUE(CachedFileCrc(path, crc));
    EXPECT_EQ(crc, Crc("bbbb"));
    std::ofstream(folder / "new.dat") << "cccc";
    // The path now names a different file, whereas the rewrite above kept the same one and changed
    // its content.
    fs::rename(folder / "new.dat", path); // replaced by a rename
    ASSERT_TRUE(CachedFileCrc(path, crc));
    EXPECT_EQ(crc, Crc("cccc"));
}

TEST(EngineFileList, OnlyPlainNamesMayBecomePaths)
{
    // "..." and ".hidden" pass because only "." and ".." have a special meaning as path parts; a
    // leading dot alone is no reason to refuse.
    for (const char* name : {"main.cvd", "daily-2.cld", "a_b", "x", "...", ".hidden"})
        EXPECT_TRUE(IsPlainName(name)) << name;
    // Beside separators and the special names, an upper-case letter, a blank and a line break are
    // each enough to refuse a name.
    for (const char* name : {"", ".", "..", "../x", "a/b", "a\\b", "Main.cvd", "a b", "na\nme", "/etc"})
        EXPECT_FALSE(IsPlainName(name)) << name;
}

} // namespace
} // namespace kavrin::test
