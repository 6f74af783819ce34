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

// Runs attachment scans through m_app.ScanFileForVirus and compares the verdict, the log, the
// report text and what is left on disk. The fixture writes a small shell script as the scanner and
// keeps its traces in m_tools, apart from the program folder, so a test can tell whether it ran
// and with which arguments. Scan carries m_report and the log from one call to the next, so a test
// that compares whole logs clears them in between. Enable_Antivirus picks the path: 1 runs the
// script, 2 the engine in the program folder.
std::span<const std::uint8_t> Bytes(const std::string& text)
{
    // The span points into the string, so the text must outlive its use; in Scan it is the
    // caller's argument, alive for the whole call.
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class ExternalScannerTest : public MailProcessorFixture {
protected:
    ExternalScannerTest()
    {
        m_config.ProgramFolder = m_folder.path().string() + "/";
        m_config.Enable_Antivirus = 1;
        // The scanner: records its arguments and working directory, writes
        // its report where /REPORT says, prints to its console, and finds
        // a virus in a file that holds "EICAR".
        m_config.Scanner_EXE = m_tools / "scanner";
        // $1 is the scratch file and $5 the report name that follows /REPORT. Each run overwrites
        // its traces, so they show the last scan. The temporary stream closes at the end of the
        // statement; a script still open for writing could not be executed.
        std::ofstream(m_config.Scanner_EXE) << "#!/bin/sh\n"
                                              "printf '%s\\n' \"$@\" > " + (m_tools / "arguments") + "\n"
                                              "pwd > " + (m_tools / "directory") + "\n"
                                              "echo console output\n"
                                              "printf 'scanned %s\\nfound EICAR\\n' \"$1\" > \"$5\"\n"
                                              "grep -q EICAR \"$1\" && exit 1\n"
                                              "exit 0\n";
        fs::permissions(m_config.Scanner_EXE, fs::perms::owner_all);
    }
    bool Scan(const std::string& name, const std::string& content)
    {
        return m_app.ScanFileForVirus(name, Bytes(content), m_report);
    }
    [[nodiscard]] std::vector<std::string> Arguments() const
    {
        // One line per argument, and empty if the script never ran. An argument holding a line
        // break would show up as two.
        std::vector<std::string> lines;
        std::ifstream in(m_tools / "arguments");
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    TempFolder m_tools;
    // Not empty, so that a report appended to it can be told from one that replaces it.
    std::string m_report = "before\r\n";
};

TEST_F(ExternalScannerTest, OnlyTheTwoScannerChoicesScan)
{
    for (const int choice : {0, 3}) {
        m_config.Enable_Antivirus = choice;
        EXPECT_FALSE(Scan("virus.exe", "EICAR"));
    }
    // Not even the "checking" line is logged: the choice is tested before any work begins.
    EXPECT_TRUE(m_log.lines.empty());
    EXPECT_FALSE(fs::exists(m_folder / "scantemp"));
    EXPECT_FALSE(fs::exists(m_tools / "arguments"));
    EXPECT_EQ(m_report, "before\r\n");
}

TEST_F(ExternalScannerTest, TheScannerRunsWithoutAShellAndItsStatusIsTheVerdict)
{
    EXPECT_FALSE(Scan("rechnung.pdf", "harmless"));
    EXPECT_EQ(m_log.lines, (std::vector<std::string>{FormatResourceMessage(TextId::CheckingAttachmentForViruses,
                                                                          "rechnung.pdf")}));
    // The script writes a report for this file too, but without a find it is not taken over.
    EXPECT_EQ(m_report, "before\r\n");

    m_log.lines.clear();
    EXPECT_TRUE(Scan("virus.exe", "EICAR inside"));
    const std::string scratch = m_config.ProgramFolder + "scantemp/virus.exe";
    EXPECT_EQ(Arguments(), (std::vector<std::string>{scratch, "/NOBEEP", "/NOEXPIRE", "/REPORT", "scanresult.txt"}));
    // The relative name scanresult.txt therefore lands in the program folder.
    EXPECT_EQ(ReadFile(m_tools / "directory"), m_folder.path().string() + "\n");
    EXPECT_EQ(ReadFile(m_folder / "nil"), "console output\n");
    EXPECT_EQ(m_log.lines, (std::vector<std::string>{
                              FormatResourceMessage(TextId::CheckingAttachmentForViruses, "virus.exe"),
                              FormatResourceMessage(TextId::VirusInAttachment, "virus.exe")}));
    // The script ends its lines with LF; the report gets CR LF.
    EXPECT_EQ(m_report, "before\r\nscanned " + scratch + "\r\nfound EICAR\r\n");
    EXPECT_FALSE(fs::exists(m_folder / "scantemp")) << "created and removed for each attachment";

    // A scanner that cannot be found: logged, and the result is clean.
    m_log.lines.clear();
    m_config.Scanner_EXE = m_tools / "missing";
    EXPECT_FALSE(Scan("virus.exe", "EICAR"));
    EXPECT_EQ(m_log.lines, (std::vector<std::string>{
                              FormatResourceMessage(TextId::CheckingAttachmentForViruses, "virus.exe"),
                              FormatResourceMessage(TextId::VirusScannerNotFound)}));
    EXPECT_FALSE(fs::exists(m_folder / "scantemp"));
}

TEST_F(ExternalScannerTest, ANameFromAMailNeitherRunsACommandNorLeavesTheScratchFolder)
{
    // The last part after a slash or backslash is kept: "../../escape.exe" gives "escape.exe". An
    // empty name or ".." becomes "attachment", CR and LF each become "_", and 300 characters are
    // cut to 255, the usual limit for a file name on Linux. Quotes and "$(" stay, as no shell
    // reads them.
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
        // True also proves that the content was written under the scratch name, since the script
        // greps the file it is given.
        EXPECT_TRUE(Scan(c.name, "EICAR")) << c.name;
        // front() on an empty vector is undefined, so the test has to stop here.
        ASSERT_FALSE(Arguments().empty());
        EXPECT_EQ(Arguments().front(), m_config.ProgramFolder + "scantemp/" + c.scratchName) << c.name;
        EXPECT_TRUE(Logged(FormatResourceMessage(TextId::CheckingAttachmentForViruses, c.name))) << c.name;
    }
    // A command run by a shell would leave its file in the program folder, the scanner's working
    // directory. From scantemp, "../../escape.exe" would end up one folder above it.
    for (const char* stray : {"pwned", "pwned2", "escape.exe", "../escape.exe"})
        EXPECT_FALSE(fs::exists(m_folder / stray)) << stray;
    EXPECT_FALSE(fs::exists(m_folder.path().parent_path() / "escape.exe"));
    EXPECT_FALSE(fs::exists(m_folder / "scantemp"));
}

TEST_F(ExternalScannerTest, TheBuiltInEngineScansTheScratchFile)
{
    m_config.Enable_Antivirus = 2;
    InstallTestEngine(m_folder.path());
    RecordFileList(m_folder.path());
    // The full test string is needed here, as this verdict comes from the plug-in and not from the
    // script's grep.
    EXPECT_TRUE(Scan("eicar.com", kEicar));
    EXPECT_TRUE(Logged(FormatResourceMessage(TextId::VirusInAttachment, "eicar.com")));
    EXPECT_NE(m_report.find(" Infected: Eicar-Test-Signature\r\n"), std::string::npos) << m_report;
    // Just the start is compared, because the signature date follows it.
    EXPECT_TRUE(GetRegistryString("Kavrin", "Antivirus", "AV_Current_Version", "").starts_with("Antivirus v2"));
    EXPECT_FALSE(Scan("clean.txt", "nothing"));
    EXPECT_FALSE(fs::exists(m_folder / "scantemp"));
    EXPECT_FALSE(fs::exists(m_tools / "arguments")) << "the external program is not involved";
}

} // namespace
} // namespace kavrin::test
