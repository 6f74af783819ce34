// The virus pass over the queue with the test engine: the log of a pass,
// the alert mail (its 32-line head, then the infected message byte for
// byte), the four routings, an engine that cannot start (said once), and
// what cannot be cleared held back from the delivery that follows.
#include "core/FormatResourceMessage.h"
#include "core/archive/AtomicFile.h"
#include "tests/mail/av/AvTestSupport.h"
#include "tests/mail/delivery/DeliveryFixture.h"
#include "tests/support/ResourceText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>

namespace kavrin::test {
namespace {

namespace fs = std::filesystem;

// Checks the virus pass against exact expectations by queueing clean and infected mails as message
// files, running RunVirusPass and comparing log lines, message flags and file bytes. Where the
// outcome depends on routing, Deliver then sends the queue to the fixture's SMTP server. The
// fixture's constructor must put the test engine and its file list in place before a pass can
// scan. Tests change m_config between passes, and each pass goes by the values it finds then. The
// function here gives the signature date as the alert mail prints it, from the same time the
// constructor hands to RecordFileList.
std::string SignatureDate()
{
    // Must stay equal to the time passed to RecordFileList in the constructor, or the head
    // expected for the alert mail no longer matches.
    const std::time_t when = 1700000000;
    std::tm local{};
    ::localtime_r(&when, &local);
    char text[128];
    // The result of %c depends on locale and time zone, so the expected text is computed at run
    // time and not written out as a literal.
    std::strftime(text, sizeof text, "%c", &local);
    return text;
}

class VirusPassTest : public DeliveryFixture {
protected:
    VirusPassTest()
    {
        // The alert mail carries this address in both To and From, and the tests compare it
        // literally.
        m_config.Virus_Operator = "virus@firma.test";
        // The tests expect real scanning with 2; the values 0 and 1 have a test of their own.
        m_config.Enable_Antivirus = 2;
        // The engine goes in first, so that the list recorded next covers its files. When the two
        // disagree the engine does not start, which a later test brings about on purpose.
        InstallTestEngine(m_folder.path());
        RecordFileList(m_folder.path(), 1700000000);
    }
    // The queue holds its messages by pointer, so the returned reference outlives further
    // additions. After FreeQueue the message must be fetched from the queue again.
    cMessage& QueueInfected(const std::string& subject) { return Queue(EicarMail(subject)); }
    cMessage& QueueClean(const std::string& subject) { return Queue(CleanMail(subject)); }
};

TEST_F(VirusPassTest, OtherEngineChoicesScanNothingAndAnEmptyQueueLogsNothing)
{
    // With nothing queued, not even the VirusScanStarting line may appear.
    m_app.RunVirusPass();
    EXPECT_TRUE(m_log.lines.empty());

    QueueClean("one");
    const std::string infectedFile = QueueInfected("two").GetFileName();
    QueueClean("three");
    const std::string before = ReadFile(infectedFile);
    // Three mails give five lines under either choice: the start, one numbered line per mail and
    // the closing result. The infected mail in second place must come through with no flag set and
    // its file unchanged.
    for (const int choice : {0, 1}) {
        m_config.Enable_Antivirus = choice;
        // The recorded lines pile up over passes; without this the second choice would be compared
        // with ten lines instead of five.
        m_log.lines.clear();
        m_app.RunVirusPass();
        EXPECT_EQ(m_log.lines,
                  (std::vector<std::string>{Text(TextId::VirusScanStarting), FormatResourceMessage(TextId::ScanningMail, 1),
                                            FormatResourceMessage(TextId::ScanningMail, 2),
                                            FormatResourceMessage(TextId::ScanningMail, 3), Text(TextId::NoVirusFound)}))
            << choice;
        EXPECT_EQ(ReadFile(infectedFile), before);
        for (const auto& message : m_state.m_queue)
            EXPECT_FALSE(message->m_bInfected || message->m_bHeldBack);
    }
}

TEST_F(VirusPassTest, AnInfectedMailBecomesAnAlertMailAroundTheUnchangedMessage)
{
    // A clean mail on either side makes the infected one number 2, so the VirusFound line has to
    // stand between the scanning lines of mails 2 and 3.
    QueueClean("vorher");
    cMessage& infected = QueueInfected("Rechnung");
    QueueClean("nachher");
    // Read before the pass, because the wrap replaces the content under the same file name.
    const std::string original = ReadFile(infected.GetFileName());
    const std::string path = m_config.ProgramFolder + infected.GetFileName();

    m_app.RunVirusPass();

    EXPECT_TRUE(infected.m_bInfected);
    EXPECT_EQ(infected.m_strVirusName, "Eicar-Test-Signature");
    // The header facts as parsed (lower case, as they stood in the header).
    EXPECT_EQ(m_log.lines, (std::vector<std::string>{
                              Text(TextId::VirusScanStarting), FormatResourceMessage(TextId::ScanningMail, 1),
                              FormatResourceMessage(TextId::ScanningMail, 2),
                              FormatResourceMessage(TextId::VirusFound, "Eicar-Test-Signature", infected.m_strSubject,
                                                    infected.m_strFrom),
                              FormatResourceMessage(TextId::ScanningMail, 3)}));

    // Date and boundary differ from run to run. Both are read out of the wrapped file and put into
    // the expected head, which leaves every other byte to an exact comparison.
    const std::string wrapped = ReadFile(infected.GetFileName());
    std::smatch m;
    ASSERT_TRUE(std::regex_search(wrapped, m, std::regex("\r\nDate: [^\r\n]*\r\n"))) << wrapped;
    // The match begins with the line break before "Date:", which ties it to the start of a line.
    // Dropping those two characters keeps the trailing break, so the head adds none after the
    // date.
    const std::string date = m.str().substr(2);
    ASSERT_TRUE(std::regex_search(wrapped, m, std::regex("boundary=\"(------=_NextPart_[0-9]+)\""))) << wrapped;
    const std::string boundary = m[1];
    const std::string head =
        "To: virus@firma.test\r\n"
        "From: Kavrin Virus Detection <virus@firma.test>\r\n" +
        date +
        "MIME-Version: 1.0\r\n"
        "Content-Type: Multipart/Mixed;\r\n"
        "  boundary=\"" + boundary + "\"\r\n"
        "Subject: Achtung Virus entdeckt!\r\n"
        "\r\n"
        "This is a multi-part message in MIME format.\r\n"
        "\r\n"
        "--" + boundary + "\r\n"
        "Content-Type: text/plain; charset=utf-8\r\n"
        "Content-Transfer-Encoding: 8bit\r\n"
        "\r\n" +
        Text(TextId::VirusAlertExplanation) + "\r\n"
        "\r\n"
        "Befallene Email kam von....: " + infected.m_strFrom + "\r\n"
        "wurde gesendet an..........: " + infected.m_strTo + "\r\n"
        "mit Betreff................: " + infected.m_strSubject + "\r\n"
        "gefundener Virustyp........: Eicar-Test-Signature\r\n"
        "\r\n"
        "Folgenden Text hat der Virenscanner bei der Überprüfung des Dateianhangs ausgegeben:\r\n"
        "\r\n"
        "Starting antivirus engine with virus signatures dated " + SignatureDate() + "\r\n"
        "\r\n"
        "\r\n"
        "Scanning file " + path + "\r\n"
        " Infected: Eicar-Test-Signature\r\n"
        "\r\n"
        "\r\n"
        "--" + boundary + "\r\n"
        "Content-Type: message/rfc822;\r\n"
        "\tname=\"virusmail.eml\"\r\n"
        "Content-Transfer-Encoding: 8bit\r\n"
        "Content-Disposition: attachment;\r\n"
        "\tfilename=\"virusmail.eml\"\r\n"
        "\r\n";
    // The original follows the head without any re-encoding. The closing delimiter brings its own
    // line break in front and has none behind it, so one extra byte at the end of the file would
    // fail here.
    EXPECT_EQ(wrapped, head + original + "\r\n--" + boundary + "--");

    // Routing 1 (the default): to the message's own recipients, wrapped.
    Deliver();
    EXPECT_EQ(m_smtp.Delivered().size(), 3u) << ServerFailures();
    // The alert mail keeps the place of the mail it replaced: second of three.
    EXPECT_EQ(DeliveredSubjects(), (std::vector<std::string>{"vorher", "Achtung Virus entdeckt!", "nachher"}));
}

TEST_F(VirusPassTest, TheFourRoutingsOfTheAlertMail)
{
    // Each row pairs a setting with the state expected after the pass. 0 sends to the operator
    // alone, 1 to the mail's own recipients, 2 to both, and 3 marks the mail for deletion; 7
    // behaves like 1. Row 3 has to stay last, since the checks after the loop use the message it
    // leaves in the queue.
    struct Case {
        int setting;
        bool distribute;
        std::string forwardTo;
        std::string addedRecipients;
        bool deleted;
    } cases[] = {
        {0, false, "virus@firma.test", "", false},
        {1, true, "", "", false},
        {2, true, " virus@firma.test", " virus@firma.test", false},
        {7, true, "", "", false},
        {3, true, "", "", true},
    };
    for (const Case& c : cases) {
        // Each round needs a queue of its own, or the size check below would count the mails of
        // earlier rounds.
        m_app.FreeQueue();
        m_config.AV_Deliver_or_Divert = c.setting;
        cMessage& message = QueueInfected("routing");
        const std::string recipients = message.m_strRecipients;
        m_app.RunVirusPass();
        EXPECT_TRUE(message.m_bInfected) << c.setting;
        EXPECT_EQ(message.m_bDistribute, c.distribute) << c.setting;
        EXPECT_EQ(message.m_strForwardTo, c.forwardTo) << c.setting;
        EXPECT_EQ(message.m_strRecipients, recipients + c.addedRecipients) << c.setting;
        EXPECT_EQ(message.m_bDelete, c.deleted) << c.setting;
        EXPECT_EQ(m_state.m_queue.size(), 1u) << "the pass removes nothing";
    }
    // Deletion only: never delivered, removed with its file.
    const std::string file = m_state.m_queue.front()->GetFileName();
    // The pass only marked the mail; message and file go during delivery. The file name was copied
    // beforehand because the message no longer exists afterwards.
    Deliver();
    EXPECT_TRUE(m_smtp.Delivered().empty());
    EXPECT_TRUE(m_state.m_queue.empty());
    EXPECT_FALSE(Exists(file));
}

// An infected mail to go to a Virus_Operator without an address is held
// back as it came, neither wrapped nor delivered, the missing address named
// once per pass; entered, the next pass wraps and routes it.
TEST_F(VirusPassTest, AMailForAnOperatorWithoutAnAddressWaitsUnwrapped)
{
    // Routing 0 sends to the operator alone, so without an address the mail has nowhere to go.
    m_config.AV_Deliver_or_Divert = 0;
    m_config.Virus_Operator = "";
    cMessage& first = QueueInfected("erste");
    cMessage& second = QueueInfected("zweite");
    const std::string file = ReadFile(first.GetFileName());
    m_app.RunVirusPass();
    // m_bDistribute still being true shows that no routing was applied: routing 0 would have
    // cleared it.
    for (const cMessage* message : {&first, &second}) {
        EXPECT_TRUE(message->m_bHeldBack);
        EXPECT_FALSE(message->m_bAlertMail);
        EXPECT_TRUE(message->m_bDistribute);
    }
    EXPECT_EQ(ReadFile(first.GetFileName()), file) << "not wrapped";
    // Two mails run into the missing address, yet the line may appear just once.
    EXPECT_EQ(std::count(m_log.lines.begin(), m_log.lines.end(), Text(TextId::VirusOperatorMissing)), 1);
    Deliver();
    EXPECT_TRUE(m_smtp.Delivered().empty());
    // Held back means still queued, so both mails are there for the next pass.
    EXPECT_EQ(m_state.m_queue.size(), 2u);

    m_config.Virus_Operator = "virus@firma.test";
    for (auto& message : m_state.m_queue)
        message->m_bHeldBack = false; // as the next cycle loads it
    // The queue was not reloaded, so first still refers to the same message, and its flags show
    // the change from held back to routed.
    m_app.RunVirusPass();
    EXPECT_TRUE(first.m_bAlertMail);
    EXPECT_FALSE(first.m_bDistribute);
    EXPECT_EQ(first.m_strForwardTo, "virus@firma.test");
}

// A queued alert mail still carries the virus: a later cycle must not wrap
// it into yet another alert mail or route it once more.
TEST_F(VirusPassTest, AnAlertMailStillQueuedIsNeitherWrappedNorRoutedAgain)
{
    // Routing 2 appends the operator's address to the recipients, so a second routing would show
    // up as the address standing there twice.
    m_config.AV_Deliver_or_Divert = 2;
    QueueInfected("Rechnung");
    QueueClean("sauber");
    m_app.RunVirusPass();
    const std::string file = m_state.m_queue.front()->GetFileName();
    const std::string alertMail = ReadFile(file);
    // File name, content and recipients are kept as copies, because FreeQueue in the loop ends the
    // message they come from.
    const std::string recipients = m_state.m_queue.front()->m_strRecipients;
    ASSERT_TRUE(alertMail.starts_with("To: virus@firma.test\r\n")) << alertMail;

    // The next cycles, with the queue from its file as every cycle loads it.
    for (int cycle = 0; cycle < 2; ++cycle) {
        // Saving has to come before freeing, or there would be no records to load. Whatever marks
        // the mail as an alert mail must therefore survive the trip through the queue file.
        m_app.SaveQueue();
        m_app.FreeQueue();
        m_app.LoadQueue();
        ASSERT_EQ(m_state.m_queue.size(), 2u);
        m_log.lines.clear();
        m_app.RunVirusPass();
        const cMessage& queued = *m_state.m_queue.front();
        EXPECT_EQ(ReadFile(file), alertMail) << cycle;
        EXPECT_EQ(queued.m_strRecipients, recipients) << cycle;
        EXPECT_TRUE(queued.m_bInfected) << "the spam pass leaves it alone";
        EXPECT_FALSE(queued.m_bHeldBack);
        EXPECT_EQ(queued.m_strVirusName, "Eicar-Test-Signature");
        // The queue still holds an infected mail: no "no virus found".
        EXPECT_EQ(m_log.lines.size(), 3u) << LogText();
        EXPECT_FALSE(Logged(FormatResourceMessage(TextId::NoVirusFound))) << LogText();
    }

    // A file that is no longer the one the wrap left is scanned as any other.
    const std::string replacement = m_folder.path().string() + "/replacement.tmp";
    std::ofstream(replacement, std::ios::binary) << CrLf(EicarMail("neu"));
    // The stream above was a temporary and closed at the end of its statement, so the content is
    // complete before the rename. The queued name now leads to a different file, though the queue
    // record is unchanged.
    fs::rename(replacement, m_folder / file);
    m_app.RunVirusPass();
    EXPECT_TRUE(ReadFile(file).starts_with("To: virus@firma.test\r\n"));
    // The new mail has to be found whole inside a fresh wrap. CrLf is applied because the
    // generated text has bare line feeds while the file holds CRLF.
    EXPECT_NE(ReadFile(file).find(CrLf(EicarMail("neu"))), std::string::npos);
}

TEST_F(VirusPassTest, AnEngineThatCannotStartIsReportedOnceAndTheMailGoesOn)
{
    // Undoes what the constructor set up: the list is gone and the AV folder gains a file that was
    // never listed.
    fs::remove(m_folder / "chkavlist.xml");
    std::ofstream(m_folder / "AV/extra.dat") << "not listed";
    QueueInfected("eins");
    QueueClean("zwei");
    m_app.RunVirusPass();
    // Four lines for two mails: the start, mail 1, the engine error, mail 2. The error is not
    // repeated for the second mail, and no line claims that no virus was found.
    ASSERT_EQ(m_log.lines.size(), 4u) << LogText();
    EXPECT_EQ(m_log.lines[1], FormatResourceMessage(TextId::ScanningMail, 1));
    EXPECT_TRUE(m_log.lines[2].starts_with(Text(TextId::AvEngineNotStarted) + TextStart(TextId::AvFilesMismatch))) << m_log.lines[2];
    EXPECT_EQ(m_log.lines[3], FormatResourceMessage(TextId::ScanningMail, 2));
    // An engine that does not start holds nothing back, unlike the failed scan of a single mail in
    // the next test.
    for (const auto& message : m_state.m_queue)
        EXPECT_FALSE(message->m_bInfected || message->m_bHeldBack);
    Deliver();
    EXPECT_EQ(m_smtp.Delivered().size(), 2u);
}

TEST_F(VirusPassTest, WhatCannotBeClearedIsHeldBackAndNeverDeliveredAsItIs)
{
    QueueClean("sauber");
    // The marker line in the body makes the test engine fail on this one mail while it scans the
    // others normally.
    cMessage& unscannable = Queue(CleanMail("fehler") + "KAVRIN-TEST-SCAN-ERROR\n");
    cMessage& unwrappable = QueueInfected("klemmt");
    // Every name the rewrite's temporary file could take is in use: the wrap fails.
    for (const std::string& name : AtomicFile::TemporaryNames(unwrappable.GetFileName()))
        fs::create_directory(m_folder / name);
    // Directories now occupy the temporary names, so no file can be created there. Both contents
    // are kept to show later that neither file was touched.
    const std::string unscannableText = ReadFile(unscannable.GetFileName());
    const std::string unwrappableText = ReadFile(unwrappable.GetFileName());

    m_app.RunVirusPass();

    // The two failures leave different marks: a failed scan holds the mail back without calling it
    // infected, while a failed wrap leaves it both infected and held back.
    EXPECT_TRUE(unscannable.m_bHeldBack);
    EXPECT_FALSE(unscannable.m_bInfected);
    EXPECT_TRUE(unwrappable.m_bHeldBack);
    EXPECT_TRUE(unwrappable.m_bInfected);
    EXPECT_TRUE(Logged(Text(TextId::VirusScanHeldBack, 2, unscannable.GetFileName(), Text(TextId::AvEngineCouldNotScan))))
        << LogText();
    // Exactly one file error is expected, from the failed wrap; the failed scan has its own
    // message, checked above.
    EXPECT_EQ(std::count_if(m_log.lines.begin(), m_log.lines.end(),
                            [](const std::string& l) { return l.starts_with(Text(TextId::FileError) + ": "); }),
              1)
        << LogText();
    EXPECT_EQ(unwrappable.m_bDelete, false) << "no routing for an alert mail that was never made";

    Deliver();
    EXPECT_EQ(DeliveredSubjects(), (std::vector<std::string>{"sauber"}));
    // The two held-back mails outlast the delivery with their files byte for byte as before.
    EXPECT_EQ(m_state.m_queue.size(), 2u);
    EXPECT_EQ(ReadFile(unscannable.GetFileName()), unscannableText);
    EXPECT_EQ(ReadFile(unwrappable.GetFileName()), unwrappableText);
}

} // namespace
} // namespace kavrin::test
