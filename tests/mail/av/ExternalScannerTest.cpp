// The attachment scan: the external scanner program (a script standing in
// for it, which records its arguments and answers by its exit status) and
// the built-in engine, the scratch folder, the report, and names from a
// mail that try to run a command or leave the scratch folder.
#include "core/FormatResourceMessage.h"
#include "core/registry/RegistryValueFunctions.h"
#include "mail/av/ExternalScanner.h"
#include "tests/mail/MailProcessorFixture.h"
#include "tests/mail/av/AvTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

namespace kavrin::test {
namespace {

namespace fs = std::filesystem;

std::span<const std::uint8_t> Bytes(const std::string& text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class ExternalScannerTest : public MailProcessorFixture {
protected:
    ExternalScannerTest()
    {
        config_.ProgramFolder = folder_.path().string() + "/";
        config_.Enable_Antivirus = 1;
        // The scanner: records its arguments and working directory, writes
        // its report where /REPORT says, prints to its console, and finds
        // a virus in a file that holds "EICAR".
        config_.Scanner_EXE = tools_ / "scanner";
        std::ofstream(config_.Scanner_EXE) << "#!/bin/sh\n"
                                              "printf '%s\\n' \"$@\" > " + (tools_ / "arguments") + "\n"
                                              "pwd > " + (tools_ / "directory") + "\n"
                                              "echo console output\n"
                                              "printf 'scanned %s\\nfound EICAR\\n' \"$1\" > \"$5\"\n"
                                              "grep -q EICAR \"$1\" && exit 1\n"
                                              "exit 0\n";
        fs::permissions(config_.Scanner_EXE, fs::perms::owner_all);
    }
    bool Scan(const std::string& name, const std::string& content)
    {
        return app_.ScanFileForVirus(name, Bytes(content), report_);
    }
    [[nodiscard]] std::vector<std::string> Arguments() const
    {
        std::vector<std::string> lines;
        std::ifstream in(tools_ / "arguments");
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    TempFolder tools_;
    std::string report_ = "before\r\n";
};

TEST_F(ExternalScannerTest, OnlyTheTwoScannerChoicesScan)
{
    for (const int choice : {0, 3}) {
        config_.Enable_Antivirus = choice;
        EXPECT_FALSE(Scan("virus.exe", "EICAR"));
    }
    EXPECT_TRUE(log_.lines.empty());
    EXPECT_FALSE(fs::exists(folder_ / "scantemp"));
    EXPECT_FALSE(fs::exists(tools_ / "arguments"));
    EXPECT_EQ(report_, "before\r\n");
}

TEST_F(ExternalScannerTest, TheScannerRunsWithoutAShellAndItsStatusIsTheVerdict)
{
    EXPECT_FALSE(Scan("rechnung.pdf", "harmless"));
    EXPECT_EQ(log_.lines, (std::vector<std::string>{FormatResourceMessage(TextId::CheckingAttachmentForViruses,
                                                                          "rechnung.pdf")}));
    EXPECT_EQ(report_, "before\r\n");

    log_.lines.clear();
    EXPECT_TRUE(Scan("virus.exe", "EICAR inside"));
    const std::string scratch = config_.ProgramFolder + "scantemp/virus.exe";
    EXPECT_EQ(Arguments(), (std::vector<std::string>{scratch, "/NOBEEP", "/NOEXPIRE", "/REPORT", "scanresult.txt"}));
    EXPECT_EQ(ReadFile(tools_ / "directory"), folder_.path().string() + "\n");
    EXPECT_EQ(ReadFile(folder_ / "nil"), "console output\n");
    EXPECT_EQ(log_.lines, (std::vector<std::string>{
                              FormatResourceMessage(TextId::CheckingAttachmentForViruses, "virus.exe"),
                              FormatResourceMessage(TextId::VirusInAttachment, "virus.exe")}));
    EXPECT_EQ(report_, "before\r\nscanned " + scratch + "\r\nfound EICAR\r\n");
    EXPECT_FALSE(fs::exists(folder_ / "scantemp")) << "created and removed for each attachment";

    // A scanner that cannot be found: logged, and the result is clean.
    log_.lines.clear();
    config_.Scanner_EXE = tools_ / "missing";
    EXPECT_FALSE(Scan("virus.exe", "EICAR"));
    EXPECT_EQ(log_.lines, (std::vector<std::string>{
                              FormatResourceMessage(TextId::CheckingAttachmentForViruses, "virus.exe"),
                              FormatResourceMessage(TextId::VirusScannerNotFound)}));
    EXPECT_FALSE(fs::exists(folder_ / "scantemp"));
}

TEST_F(ExternalScannerTest, ANameFromAMailNeitherRunsACommandNorLeavesTheScratchFolder)
{
    struct Case {
        std::string name;
        std::string scratchName;
    } cases[] = {
        {"a\"; touch pwned; \".exe", "a\"; touch pwned; \".exe"},
        {"$(touch pwned2).exe", "$(touch pwned2).exe"},
        {"../../escape.exe", "escape.exe"},
        {"C:\\Windows\\evil.exe", "evil.exe"},
        {"..", "attachment"},
        {"", "attachment"},
        {"zeile\r\numbruch.exe", "zeile__umbruch.exe"},
        {std::string(300, 'n'), std::string(255, 'n')},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(Scan(c.name, "EICAR")) << c.name;
        ASSERT_FALSE(Arguments().empty());
        EXPECT_EQ(Arguments().front(), config_.ProgramFolder + "scantemp/" + c.scratchName) << c.name;
        EXPECT_TRUE(Logged(FormatResourceMessage(TextId::CheckingAttachmentForViruses, c.name))) << c.name;
    }
    for (const char* stray : {"pwned", "pwned2", "escape.exe", "../escape.exe"})
        EXPECT_FALSE(fs::exists(folder_ / stray)) << stray;
    EXPECT_FALSE(fs::exists(folder_.path().parent_path() / "escape.exe"));
    EXPECT_FALSE(fs::exists(folder_ / "scantemp"));
}

TEST_F(ExternalScannerTest, TheBuiltInEngineScansTheScratchFile)
{
    config_.Enable_Antivirus = 2;
    InstallTestEngine(folder_.path());
    RecordFileList(folder_.path());
    EXPECT_TRUE(Scan("eicar.com", kEicar));
    EXPECT_TRUE(Logged(FormatResourceMessage(TextId::VirusInAttachment, "eicar.com")));
    EXPECT_NE(report_.find(" Infected: Eicar-Test-Signature\r\n"), std::string::npos) << report_;
    EXPECT_TRUE(GetRegistryString("Kavrin", "Antivirus", "AV_Current_Version", "").starts_with("Antivirus v2"));
    EXPECT_FALSE(Scan("clean.txt", "nothing"));
    EXPECT_FALSE(fs::exists(folder_ / "scantemp"));
    EXPECT_FALSE(fs::exists(tools_ / "arguments")) << "the external program is not involved";
}

} // namespace
} // namespace kavrin::test
