// The queue and state files: formats, loading, saving, stray files, damage.
#include "core/Dialog_with_Logfile_and_Trigger.h"
#include "core/archive/ArchiveReader.h"
#include "core/archive/ArchiveWriter.h"
#include "core/archive/AtomicFile.h"
#include "core/ccException.h"
#include "core/config/Kavrin_Configuration.h"
#include "mail/MailProcessor.h"
#include "tests/mail/MessageTestFolder.h"
#include "tests/support/ResourceText.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

using kavrin::ArchiveReader;
using kavrin::ArchiveWriter;
using kavrin::test::MessageTestFolder;
using kavrin::test::Text;
namespace fs = std::filesystem;

namespace {

class LogLines : public Dialog_with_Logfile_and_Trigger {
public:
    void WriteLogLine(const std::string& text) override { lines.push_back(text); }
    void Trigger(kavrin::CycleKind) override {}
    std::vector<std::string> lines;
};

// The configuration and the mail processing that reads it, as the service
// holds them.
struct Processor : Kavrin_Configuration, MailProcessor {
    // The configuration is the first base, so it is complete before MailProcessor receives a
    // reference to it. log is a member and is built after both bases, which is why it is attached
    // here in the body and not earlier.
    Processor() : MailProcessor(static_cast<const Kavrin_Configuration&>(*this)) { SetLog(&log); }
    // Members are destroyed before bases, so log is gone while the MailProcessor part still winds
    // down. Detaching it first keeps that part from writing to a dead object.
    ~Processor() override { SetLog(nullptr); }
    LogLines log;
};

// Sorted, because directory_iterator gives no fixed order and the tests compare whole lists. The
// extension is what follows the last dot, so a name ending in .msg.part is not counted.
std::vector<std::string> MsgFiles()
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator("."))
        if (entry.path().extension() == ".msg")
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The fields carry no names in the file, so their order and kind must match what the loading code
// reads; only the subject and the file name vary. With a.msg and a two character subject a record
// takes 58 bytes: seven ints of 4 bytes, and eleven strings of 30 bytes in all, each with a length
// byte in front.
void WriteRecord(ArchiveWriter& w, const std::string& fileName, const std::string& subject)
{
    w.WriteInt(4);
    w.WriteInt(0);
    w.WriteString("");
    w.WriteInt(1);
    w.WriteString("");
    w.WriteString("<id> ");
    w.WriteString("");
    w.WriteString("a@x.org");
    w.WriteString(subject);
    w.WriteString("");
    w.WriteInt(0);
    w.WriteString(fileName);
    w.WriteString("");
    w.WriteInt(0);
    w.WriteInt(0);
    w.WriteString("");
    w.WriteInt(0);
    w.WriteString("");
}

// A negative count stands for the true number of records. Any other value is written as given, so
// a test can announce more records than follow, as with 2000000000 and one record.
std::string QueueFile(const std::vector<std::pair<std::string, std::string>>& records, int count = -1)
{
    ArchiveWriter w;
    w.WriteInt(4);
    w.WriteInt(count >= 0 ? count : static_cast<int>(records.size()));
    for (const auto& [file, subject] : records)
        WriteRecord(w, file, subject);
    return w.Bytes();
}

// A queue file of the older format (version 2) with two entries; the
// second is forwarded to fwd@x.org. Without lines, the first entry's mail
// has none.
std::string OldQueueFile(bool firstHasLines = true)
{
    ArchiveWriter w;
    w.WriteInt(2);
    w.WriteInt(2);
    for (int i = 0; i < 2; ++i) {
        for (int s = 0; s < 7; ++s)
            w.WriteString("unused");
        w.WriteInt(i == 0 ? 1 : 0);
        w.WriteString(i == 0 ? "" : "fwd@x.org");
        const bool lines = i > 0 || firstHasLines;
        w.WriteInt(lines ? 3 : 0);
        if (lines) {
            w.WriteString("Subject: Old " + std::to_string(i) + "\r\n");
            w.WriteString("\r\n");
            w.WriteString("..dotted body\r\n");
        }
        w.WriteInt(1);
        w.WriteString("unused");
    }
    return w.Bytes();
}

bool Logged(const Processor& p, const std::string& line)
{
    return std::find(p.log.lines.begin(), p.log.lines.end(), line) != p.log.lines.end();
}

} // namespace

TEST(StateFiles, FirstStartLoadsEmptyAndSavesAllFour)
{
    MessageTestFolder folder;
    Processor p;
    p.LoadSentList();
    p.LoadUidList();
    p.LoadIpCache();
    p.LoadQueue();
    EXPECT_TRUE(p.log.lines.empty());
    EXPECT_TRUE(p.State().m_queue.empty() && p.State().m_sentList.empty() && p.State().m_uidList.empty() && p.State().m_ipCache.empty());
    p.SaveSentList();
    p.SaveUidList();
    p.SaveIpCache();
    p.SaveQueue();
    // The length 8 is given because the text contains NULs and would otherwise end after the first
    // byte. It reads as two little-endian ints, the format number 1 and the count 0; the queue
    // file differs in its format number, 4.
    const std::string one(std::string("\x01\0\0\0\0\0\0\0", 8));
    EXPECT_EQ(MessageTestFolder::Read("msgids.tmp"), one);
    EXPECT_EQ(MessageTestFolder::Read("msguids.tmp"), one);
    EXPECT_EQ(MessageTestFolder::Read("ipcache.tmp"), one);
    EXPECT_EQ(MessageTestFolder::Read("Messages.tmp"), std::string("\x04\0\0\0\0\0\0\0", 8));
    EXPECT_TRUE(p.log.lines.empty());
}

TEST(StateFiles, QueueWithTwoRecordsAndAStrayFile)
{
    MessageTestFolder folder;
    MessageTestFolder::Write("a.msg", "Subject: A\r\n\r\nbody a\r\n");
    MessageTestFolder::Write("b.msg", "Subject: B\r\n\r\nbody b\r\n");
    MessageTestFolder::Write("stray.msg", "Subject: Stray One\r\nFrom: S <s@x.org>\r\n\r\nbody\r\n");
    MessageTestFolder::Write("empty.msg", "");
    MessageTestFolder::Write("Messages.tmp", QueueFile({{"a.msg", "a "}, {"b.msg", "b "}}));
    Processor p;
    p.LoadQueue();
    EXPECT_EQ(p.log.lines, std::vector<std::string>{"Lade 2 nicht übertragene Messages von temporären Dateien"});
    ASSERT_EQ(p.State().m_queue.size(), 3u);
    auto it = p.State().m_queue.begin();
    EXPECT_EQ((*it++)->GetFileName(), "a.msg");
    EXPECT_EQ((*it++)->GetFileName(), "b.msg");
    const cMessage& stray = **it;
    EXPECT_NE(stray.GetFileName(), "stray.msg");
    EXPECT_EQ(stray.m_strSubject, "stray one ");
    EXPECT_EQ(stray.m_strFrom, "s@x.org");
    EXPECT_TRUE(stray.m_bDistribute);
    // Taken in as it was: renamed, not copied.
    EXPECT_EQ(MessageTestFolder::Read(stray.GetFileName()), "Subject: Stray One\r\nFrom: S <s@x.org>\r\n\r\nbody\r\n");
    // The empty stray was too small for a mail and went.
    EXPECT_EQ(MsgFiles(), (std::vector<std::string>{stray.GetFileName(), "a.msg", "b.msg"}));
    EXPECT_TRUE(folder.TakePauses().empty()) << "taking strays in pays no receive pause";

    // Saved and loaded again: the same three, nothing stray any more.
    p.SaveQueue();
    // Copied now, as stray refers to a message that FreeQueue is about to destroy.
    const std::string strayName = stray.GetFileName();
    p.FreeQueue();
    p.log.lines.clear();
    p.LoadQueue();
    ASSERT_EQ(p.State().m_queue.size(), 3u);
    EXPECT_EQ(p.State().m_queue.back()->GetFileName(), strayName);
    EXPECT_EQ(p.State().m_queue.back()->m_strSubject, "stray one ");
    EXPECT_EQ(p.log.lines.size(), 1u);
}

TEST(StateFiles, StrayFilesKeepEveryByteAndAStopLeavesTheRestForTheNextLoad)
{
    MessageTestFolder folder;
    // Bytes a copy made line by line would change: a bare CR, a NUL, a
    // bare LF, a last line without its end, a preamble byte that the
    // parser would mask, a read-receipt header.
    const std::string texts[] = {
        "Subject: One\r\nDisposition-Notification-To: a@x.org\r\n\r\nbare\rCR and NUL" + std::string(1, '\0') + "!\r\n",
        "Subject: Two\nContent-Type: multipart/mixed; boundary=\"abcd\"\n\npre\x1b\n--abcd\n\nlast",
        "Subject: Three\r\n\r\n..dotted\r\n",
    };
    const char* names[] = {"s1.msg", "s2.msg", "s3.msg"};
    for (int i = 0; i < 3; ++i)
        MessageTestFolder::Write(names[i], texts[i]);

    Processor p;
    // Counts how often the load asks whether to stop: the first answer is no and each later one
    // yes. The load asks while it reads a stray, so s1.msg gets through and s2.msg is given up.
    int looks = 0;
    // Stops while the second file is read.
    p.m_stopRequested = [&looks] { return ++looks > 1; };
    p.LoadQueue();
    ASSERT_EQ(p.State().m_queue.size(), 1u);
    EXPECT_EQ(p.State().m_queue.front()->m_strSubject, "one ");
    EXPECT_EQ(MessageTestFolder::Read(p.State().m_queue.front()->GetFileName()), texts[0]);
    EXPECT_EQ(MessageTestFolder::Read("s2.msg"), texts[1]) << "left as it was";
    EXPECT_EQ(MessageTestFolder::Read("s3.msg"), texts[2]);
    EXPECT_TRUE(Logged(p, Text(TextId::StrayFilesNotTakenIn, "s2.msg")));
    // Saving puts the mail taken in on record under its new name, so the next load reads it from
    // the queue file and takes only s2.msg and s3.msg as strays.
    p.SaveQueue();
    p.FreeQueue();

    // The next load takes in the rest, and nothing twice.
    p.m_stopRequested = nullptr;
    p.LoadQueue();
    ASSERT_EQ(p.State().m_queue.size(), 3u);
    std::vector<std::string> contents;
    for (const auto& m : p.State().m_queue)
        contents.push_back(MessageTestFolder::Read(m->GetFileName()));
    // The recorded mail comes first, then the two strays in name order, each with the bytes it had
    // at the start. The file count of 3 shows that no copy was left under an old name.
    EXPECT_EQ(contents, (std::vector<std::string>{texts[0], texts[1], texts[2]}));
    EXPECT_EQ(MsgFiles().size(), 3u);
    // The facts are parsed as for a received mail.
    EXPECT_EQ(p.State().m_queue.back()->m_strSubject, "three ");
    EXPECT_EQ((*std::next(p.State().m_queue.begin()))->Boundaries(), std::vector<std::string>{"abcd"});
}

TEST(StateFiles, ALongStrayImportPutsItsProgressOnDiskAsItGoes)
{
    MessageTestFolder folder;
    MessageTestFolder::Write("s1.msg", "Subject: One\r\n\r\nbody\r\n");
    MessageTestFolder::Write("s2.msg", "Subject: Two\r\n\r\nbody\r\n");
    Processor p;
    // Each file takes its time: the first is on disk before the second is in.
    std::vector<std::string> onDiskWhileReading;
    // This hook never stops the load; it serves as a view into it. It is asked once for each of
    // the two files, sleeps so that time passes within the import, and then notes what the queue
    // file holds at that moment.
    p.m_stopRequested = [&onDiskWhileReading] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        onDiskWhileReading.push_back(MessageTestFolder::Read("Messages.tmp"));
        return false;
    };
    p.LoadQueue();
    ASSERT_EQ(p.State().m_queue.size(), 2u);
    ASSERT_EQ(onDiskWhileReading.size(), 2u);
    EXPECT_EQ(onDiskWhileReading[0], "<missing>");
    // File names are stored as plain bytes, so a search in the raw file is enough. The first
    // reading finds no queue file, and the second already names the first stray.
    EXPECT_NE(onDiskWhileReading[1].find(p.State().m_queue.front()->GetFileName()), std::string::npos)
        << "the first stray is in the queue file before the second is read";
}

TEST(StateFiles, AMailThatWasStillArrivingIsRemovedNotTakenIn)
{
    MessageTestFolder folder;
    // Only the name ending in .msg.part marks a mail whose arrival was cut off. notes.part shares
    // just the last extension and must survive, so the removal may not go by .part alone.
    MessageTestFolder::Write("2025010100000007.msg.part", "Subject: cut\r\n\r\nthe first half");
    MessageTestFolder::Write("notes.part", "not a message");
    MessageTestFolder::Write("a.msg", "Subject: A\r\n\r\nbody a\r\n");
    Processor p;
    p.LoadQueue();
    ASSERT_EQ(p.State().m_queue.size(), 1u);
    EXPECT_EQ(p.State().m_queue.front()->m_strSubject, "a ");
    EXPECT_FALSE(fs::exists("2025010100000007.msg.part"));
    EXPECT_TRUE(fs::exists("notes.part"));
    EXPECT_TRUE(Logged(p, Text(TextId::PartialMailRemoved, "2025010100000007.msg.part")));
}

TEST(StateFiles, RecordWhoseFileIsGoneOrNotPlainIsLeftOut)
{
    MessageTestFolder folder;
    MessageTestFolder::Write("a.msg", "Subject: A\r\n\r\nbody a\r\n");
    // Lies beside the temp folder, not in it, and carries the folder's name so that tests running
    // side by side do not share it. The test has to remove it itself, hence the fs::remove at the
    // end.
    const std::string outside = "../" + folder.path().filename().string() + "-outside.msg";
    MessageTestFolder::Write(outside, "Subject: not ours\r\n\r\n");
    MessageTestFolder::Write("mailstats.csv", "\"time and date\"\r\n");
    // Three of the four records must be refused: a file that is not there, a path that leads out
    // of the folder, and a file that exists but is no message file. Only a.msg remains, and the
    // saved queue then has a count of 1.
    MessageTestFolder::Write("Messages.tmp",
                             QueueFile({{"gone.msg", ""}, {outside, ""}, {"mailstats.csv", ""}, {"a.msg", ""}}));
    Processor p;
    p.LoadQueue();
    ASSERT_EQ(p.State().m_queue.size(), 1u);
    EXPECT_EQ(p.State().m_queue.front()->GetFileName(), "a.msg");
    EXPECT_TRUE(Logged(p, "Fehler Messagedatei gone.msg konnte nicht geöffnet werden"));
    EXPECT_TRUE(Logged(p, "Fehler Messagedatei " + outside + " konnte nicht geöffnet werden"));
    EXPECT_TRUE(Logged(p, "Message wurde aus Warteschlange entfernt!"));
    EXPECT_TRUE(Logged(p, "Fehler Messagedatei mailstats.csv konnte nicht geöffnet werden"));
    EXPECT_EQ(MessageTestFolder::Read("mailstats.csv"), "\"time and date\"\r\n");
    p.SaveQueue();
    ArchiveReader r(MessageTestFolder::Read("Messages.tmp"));
    EXPECT_EQ(r.ReadInt(), 4);
    EXPECT_EQ(r.ReadInt(), 1);
    EXPECT_EQ(MessageTestFolder::Read(outside), "Subject: not ours\r\n\r\n");
    fs::remove(outside);
}

TEST(StateFiles, DamagedQueueFileLosesNoMessageText)
{
    // queuedFromRecords is the number of records read before the damage. With 58 bytes a record
    // behind an 8 byte head, the first ends at 66: cut at 80 the file keeps one whole record and
    // 14 bytes of the next, cut at 60 it has none whole. In the string length case the added 15
    // bytes hold two sound ints and then a length far larger than the file.
    struct Case {
        const char* what;
        std::string bytes;
        std::size_t queuedFromRecords;
    } cases[] = {
        {"truncated after one record", QueueFile({{"a.msg", "a "}, {"b.msg", "b "}}).substr(0, 80), 1},
        {"truncated inside the first record", QueueFile({{"a.msg", "a "}, {"b.msg", "b "}}).substr(0, 60), 0},
        {"count far beyond the records", QueueFile({{"a.msg", "a "}}, 2000000000), 1},
        {"string length beyond the file",
         QueueFile({{"a.msg", "a "}}, 2) + std::string("\x04\0\0\0\0\0\0\0\xff\xff\xff\xff\xff\xff\x7f", 15), 1},
        {"unknown format", std::string("\x03\0\0\0\x01\0\0\0", 8), 0},
        {"empty file", std::string(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MessageTestFolder folder;
        MessageTestFolder::Write("a.msg", "Subject: A\r\n\r\nbody a\r\n");
        MessageTestFolder::Write("b.msg", "Subject: B\r\n\r\nbody b\r\n");
        MessageTestFolder::Write("Messages.tmp", c.bytes);
        Processor p;
        p.Enable_Eventlog = false;
        p.LoadQueue();
        EXPECT_TRUE(Logged(p, "Fehler beim Laden der Mails"));
        // Both texts are queued: by their records, or taken in as strays.
        ASSERT_EQ(p.State().m_queue.size(), 2u);
        // Depending on the damage a.msg comes from its record or as a stray, while b.msg is a
        // stray in each case. The subject must be the same either way, as the records hold what
        // the parser makes of the files. Sorting keeps the check free of the queue's order.
        std::vector<std::string> subjects;
        for (const auto& m : p.State().m_queue)
            subjects.push_back(m->m_strSubject);
        std::sort(subjects.begin(), subjects.end());
        EXPECT_EQ(subjects, (std::vector<std::string>{"a ", "b "}));
        if (c.queuedFromRecords == 1) {
            EXPECT_EQ(p.State().m_queue.front()->GetFileName(), "a.msg");
        }
    }
}

TEST(StateFiles, OlderQueueFormatIsConverted)
{
    MessageTestFolder folder;
    MessageTestFolder::Write("Messages.tmp", OldQueueFile());
    Processor p;
    p.LoadQueue();
    EXPECT_EQ(p.log.lines, std::vector<std::string>{"Konvertiere altes messages.tmp file..."});
    ASSERT_EQ(p.State().m_queue.size(), 2u);
    EXPECT_TRUE(p.State().m_queue.front()->m_bDistribute);
    EXPECT_FALSE(p.State().m_queue.back()->m_bDistribute);
    EXPECT_EQ(p.State().m_queue.back()->m_strForwardTo, "fwd@x.org");
    // Parsed from the entry's lines and not taken from the strings before them, which all hold the
    // word unused.
    EXPECT_EQ(p.State().m_queue.back()->m_strSubject, "old 1 ");
    // The lines of the old format are already in stored form, so the doubled dot must arrive
    // unchanged; stuffing it once more would give three.
    EXPECT_EQ(MessageTestFolder::Read(p.State().m_queue.front()->GetFileName()), "Subject: Old 0\r\n\r\n..dotted body\r\n");
    // The load itself has replaced the old file: it now has format 4 and both entries, with no
    // SaveQueue in the test.
    ArchiveReader r(MessageTestFolder::Read("Messages.tmp"));
    EXPECT_EQ(r.ReadInt(), 4);
    EXPECT_EQ(r.ReadInt(), 2);
    EXPECT_EQ(MsgFiles().size(), 2u);
}

TEST(StateFiles, OlderQueueEntryWithoutLinesIsAnEmptyMailThatStaysQueued)
{
    // Like every empty mail it has an empty file; without one the next
    // load would drop it as a message whose file is gone.
    MessageTestFolder folder;
    MessageTestFolder::Write("Messages.tmp", OldQueueFile(false));
    Processor p;
    p.LoadQueue();
    ASSERT_EQ(p.State().m_queue.size(), 2u);
    EXPECT_EQ(MessageTestFolder::Read(p.State().m_queue.front()->GetFileName()), "");
    EXPECT_EQ(MsgFiles().size(), 2u);
    // The second load reads the converted queue file, which is where a missing mail file would
    // show.
    p.FreeQueue();
    p.LoadQueue();
    ASSERT_EQ(p.State().m_queue.size(), 2u);
    EXPECT_TRUE(p.State().m_queue.front()->m_bDistribute);
}

TEST(StateFiles, OlderQueueCutInsideAnEntryKeepsTheWholeEntriesOnly)
{
    MessageTestFolder folder;
    // The second entry ends inside its body line: its unused string (7
    // bytes), their count (4) and the last 4 bytes of the line are cut.
    const std::string bytes = OldQueueFile();
    // The body line is 15 bytes with its end, so 11 of them remain, up to "..dotted bo".
    // Everything before it, the whole first entry included, is still intact.
    MessageTestFolder::Write("Messages.tmp", bytes.substr(0, bytes.size() - 7 - 4 - 4));
    Processor p;
    p.Enable_Eventlog = false;
    p.LoadQueue();
    EXPECT_TRUE(Logged(p, "Fehler beim Laden der Mails"));
    ASSERT_EQ(p.State().m_queue.size(), 1u);
    EXPECT_EQ(p.State().m_queue.front()->m_strSubject, "old 0 ");
    // No half mail on disk that a later load would take in.
    EXPECT_EQ(MsgFiles(), std::vector<std::string>{p.State().m_queue.front()->GetFileName()});
    p.FreeQueue();
    p.LoadQueue();
    EXPECT_EQ(p.State().m_queue.size(), 1u);
}

TEST(StateFiles, FailedQueueSaveKeepsThePreviousFile)
{
    MessageTestFolder folder;
    const std::string before = QueueFile({});
    MessageTestFolder::Write("Messages.tmp", before);
    // Directories stand where the save wants to open its temporary files, so none of the names can
    // be written and the save must fail before it touches Messages.tmp.
    for (const std::string& name : kavrin::AtomicFile::TemporaryNames("Messages.tmp"))
        fs::create_directories(name);
    Processor p;
    // One message in the queue makes the difference visible: a save that went through would write
    // a count of 1 over the 0 in before.
    p.State().m_queue.push_back(std::make_unique<cMessage>());
    p.SaveQueue();
    EXPECT_TRUE(Logged(p, "WARNUNG: Fehler beim Lesen oder Schreiben der Datei messages.tmp!"));
    EXPECT_EQ(MessageTestFolder::Read("Messages.tmp"), before);
}

TEST(StateFiles, SentListKeepsTwelveHours)
{
    MessageTestFolder folder;
    Processor p;
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    // Twelve hours are 720 minutes. An entry of exactly that age goes; the one at 719 has a minute
    // to spare, so a slow run does not tip it over. A time in the future is kept.
    p.State().m_sentList.push_back({"<old>", now - 720 * 60, "a@x.org"});
    p.State().m_sentList.push_back({"<young>", now - 719 * 60, "b@x.org"});
    p.State().m_sentList.push_back({"<future>", now + 3600, "c@x.org"});
    // The same delivery twice: the young one still counts once the old has gone.
    p.State().m_sentList.push_back({"<again>", now - 721 * 60, "d@x.org"});
    p.State().m_sentList.push_back({"<again>", now - 60, "d@x.org"});
    p.SaveSentList();
    const auto& saved = p.State().m_sentList;
    EXPECT_FALSE(saved.Contains("<old>", "a@x.org"));
    EXPECT_TRUE(saved.Contains("<young>", "b@x.org"));
    EXPECT_TRUE(saved.Contains("<again>", "d@x.org"));
    p.LoadSentList();
    // Five went in; the old one and the older of the two "again" entries are gone, and the rest
    // keep their order through save and load.
    ASSERT_EQ(p.State().m_sentList.size(), 3u);
    EXPECT_EQ(p.State().m_sentList.front().m_strMessageId, "<young>");
    EXPECT_EQ(p.State().m_sentList.front().m_time, now - 719 * 60);
    EXPECT_EQ(p.State().m_sentList.front().m_strRecipient, "b@x.org");
    EXPECT_EQ(p.State().m_sentList.back().m_strMessageId, "<again>");
    EXPECT_TRUE(p.State().m_sentList.Contains("<future>", "c@x.org"));
    p.State().m_sentList.remove_if([](const cMessage_Sent& e) { return e.m_strMessageId == "<again>"; });
    EXPECT_FALSE(p.State().m_sentList.Contains("<again>", "d@x.org"));
}

TEST(StateFiles, SentEntriesReachTheFileAtOnceAndACutAppendReadsAsBefore)
{
    MessageTestFolder folder;
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    const auto entry = [now](const std::string& id) { return cMessage_Sent{"<" + id + ">", now, id + "@firma.test"}; };
    const auto onDisk = [] {
        Processor reader;
        reader.LoadSentList();
        std::vector<std::string> ids;
        for (const auto& e : reader.State().m_sentList)
            ids.push_back(e.m_strMessageId + " " + e.m_strRecipient);
        EXPECT_TRUE(reader.log.lines.empty());
        return ids;
    };
    Processor p;
    p.LoadSentList();
    p.State().RecordSent({entry("a")}, p.Logger()); // nothing written by this object yet: the whole file
    EXPECT_EQ(onDisk(), (std::vector<std::string>{"<a> a@firma.test"}));
    p.State().RecordSent({entry("b"), entry("c")}, p.Logger()); // appended
    const std::vector<std::string> abc{"<a> a@firma.test", "<b> b@firma.test", "<c> c@firma.test"};
    EXPECT_EQ(onDisk(), abc);
    // An append leaves the very bytes that writing the file anew gives.
    const std::string appended = MessageTestFolder::Read("msgids.tmp");
    p.SaveSentList();
    EXPECT_EQ(MessageTestFolder::Read("msgids.tmp"), appended);

    // A crash after an append's entries but before its count: the file
    // reads as before, and the next append writes over the stray bytes.
    {
        // A length byte of 5 with its five characters, then 40 bytes of 0xFF, put behind the last
        // entry while the count at the head stays as it was. The reader must go by the count and
        // ignore them, and the next append must place d directly after c.
        std::ofstream stray("msgids.tmp", std::ios::binary | std::ios::app);
        stray << std::string("\x05<lost") << std::string(40, '\xff');
    }
    EXPECT_EQ(onDisk(), abc);
    p.State().RecordSent({entry("d")}, p.Logger());
    auto abcd = abc;
    abcd.push_back("<d> d@firma.test");
    EXPECT_EQ(onDisk(), abcd);

    // A file that went away is written anew, whole, and the reason logged.
    fs::remove("msgids.tmp");
    p.State().RecordSent({entry("e")}, p.Logger());
    abcd.push_back("<e> e@firma.test");
    EXPECT_EQ(onDisk(), abcd);
    ASSERT_EQ(p.log.lines.size(), 1u);
    EXPECT_EQ(p.log.lines[0].rfind("msgids.tmp: ", 0), 0u) << p.log.lines[0];
}

TEST(StateFiles, UidListAndIpCacheRoundTripAndDamage)
{
    MessageTestFolder folder;
    Processor p;
    p.State().m_uidList.emplace_back("pop.x.org!user! 1abc\r\n", 1000);
    // Set so that the check after loading proves something: the flag is not kept in the file and
    // comes back false.
    p.State().m_uidList.back().m_bDeleteRequested = true;
    // The key has 315 characters, more than one length byte can express, so the longer form of a
    // string length is covered too.
    p.State().m_uidList.emplace_back("pop.x.org!user!" + std::string(300, 'k'), 2000);
    p.State().m_ipCache.push_back({"mail.x.org", "192.0.2.1"});
    p.SaveUidList();
    p.SaveIpCache();
    p.LoadUidList();
    p.LoadIpCache();
    ASSERT_EQ(p.State().m_uidList.size(), 2u);
    EXPECT_EQ(p.State().m_uidList.front().m_strKey, "pop.x.org!user! 1abc\r\n");
    EXPECT_EQ(p.State().m_uidList.front().m_time, 1000);
    EXPECT_FALSE(p.State().m_uidList.front().m_bDeleteRequested);
    EXPECT_EQ(p.State().m_uidList.back().m_strKey, "pop.x.org!user!" + std::string(300, 'k'));
    ASSERT_EQ(p.State().m_ipCache.size(), 1u);
    EXPECT_EQ(p.State().m_ipCache[0].m_strHost, "mail.x.org");
    EXPECT_EQ(p.State().m_ipCache[0].m_strIp, "192.0.2.1");
    EXPECT_TRUE(p.log.lines.empty());

    // Cut inside the second entry: the first stays, the failure is logged.
    const std::string bytes = MessageTestFolder::Read("msguids.tmp");
    MessageTestFolder::Write("msguids.tmp", bytes.substr(0, bytes.size() - 10));
    p.LoadUidList();
    EXPECT_EQ(p.State().m_uidList.size(), 1u);
    EXPECT_TRUE(Logged(p, "WARNUNG: Fehler beim Lesen oder Schreiben der Datei msguids.tmp!"));
}

TEST(StateFiles, MailStatsRowsAreCommaSeparatedAndWhole)
{
    MessageTestFolder folder;
    Processor p;
    cMessage m;
    m.AddText("Subject: x\r\n");
    // AppendMailStats needs the message file, as the throw at the end of the test shows, so the
    // line must be on disk first. Its 12 bytes, CR LF included, appear as the size in the row.
    m.FlushLines();
    m.m_strFrom = "a\"b@x.org";
    // The value becomes semi,comma.quote' in the row. Both replacements must work on the original
    // characters: turning the semicolon into a comma first and then each comma into a dot would
    // give two dots.
    m.m_strSubject = "semi;comma,quote\" ";
    m.m_strVirusName = "";
    p.AppendMailStats(m, "rcpt@x.org");
    m.m_strSubject = std::string(2000, 's');
    p.AppendMailStats(m, "rcpt@x.org");
    const std::string csv = MessageTestFolder::Read("mailstats.csv");
    const auto first = csv.find("\r\n");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(csv.substr(0, first), "\"time and date\",\"from\",\"to\",\"size\",\"subject\",\"virus\"");
    const auto second = csv.find("\r\n", first + 2);
    const std::string row = csv.substr(first + 2, second - first - 2);
    // ";" is stored as "," and "," as ".": six fields, the fifth quoted.
    EXPECT_NE(row.find(",\"a'b@x.org\",\"rcpt@x.org\",12,\"semi,comma.quote' \",\"\""), std::string::npos) << row;
    // Counts commas outside quotes, so the one in the subject does not count, and five separators
    // make six fields. Toggling at each quote mark works because quote marks within a value have
    // been turned into apostrophes.
    int separators = 0;
    bool quoted = false;
    for (char c : row) {
        if (c == '"')
            quoted = !quoted;
        else if (c == ',' && !quoted)
            ++separators;
    }
    EXPECT_EQ(separators, 5);
    const std::string longRow = csv.substr(second + 2);
    // After the 2000 letters just six bytes may follow: the closing quote, a comma, the two quotes
    // of the empty virus field, and CR LF.
    EXPECT_EQ(longRow.size(), longRow.find(std::string(2000, 's')) + 2000 + 6) << "the row was cut";
    EXPECT_EQ(longRow.substr(longRow.size() - 6), "\",\"\"\r\n");

    std::filesystem::remove(m.GetFileName());
    EXPECT_THROW(p.AppendMailStats(m, "rcpt@x.org"), ccException);
}

// Records that fail their checks (a torn write, a disk fault, bytes from
// elsewhere) are dropped and counted; the whole ones around them stay, and
// the next save writes back only those.
TEST(StateFiles, DamagedRecordsAreDroppedCountedAndNeverWrittenBack)
{
    MessageTestFolder folder;
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    {
        ArchiveWriter w;
        w.WriteInt(1);
        // Five records, three of them to be dropped: a negative time, a NUL inside the recipient,
        // and an id of 5000 characters. The last is followed by a good record, so the reader must
        // still find the start of the next one after skipping it.
        w.WriteInt(5);
        const auto sent = [&](const std::string& id, int64_t time, const std::string& to) {
            w.WriteString(id);
            w.WriteTime(time);
            w.WriteString(to);
        };
        sent("<good1@x.org>", now, "a@firma.test");
        sent("<bad-time@x.org>", -7, "a@firma.test");
        sent("<nul@x.org>", now, std::string("a\0b@firma.test", 14));
        sent(std::string(5000, 'i'), now, "a@firma.test"); // skipped unread
        sent("<good2@x.org>", now - 60, "b@firma.test");
        MessageTestFolder::Write("msgids.tmp", w.Bytes());
    }
    {
        ArchiveWriter w;
        // Dropped here are the key without an owner before an exclamation mark and the entry with
        // the largest possible time; only the first entry stays.
        w.WriteInt(1);
        w.WriteInt(3);
        w.WriteString("pop.x.org!joe! 1abc\r\n");
        w.WriteTime(now);
        w.WriteString("no-owner");
        w.WriteTime(now);
        w.WriteString("pop.x.org!joe! 2abc\r\n");
        w.WriteTime(INT64_MAX);
        MessageTestFolder::Write("msguids.tmp", w.Bytes());
    }
    {
        ArchiveWriter w;
        w.WriteInt(1);
        w.WriteInt(2);
        w.WriteString("mail.x.org");
        w.WriteString("192.0.2.7");
        w.WriteString("relay.x.org");
        w.WriteString("192.0.2.777");
        MessageTestFolder::Write("ipcache.tmp", w.Bytes());
    }
    Processor p;
    p.LoadSentList();
    p.LoadUidList();
    p.LoadIpCache();
    EXPECT_EQ(p.log.lines, (std::vector<std::string>{
                               "WARNUNG: 3 beschädigte Einträge der Datei msgids.tmp wurden verworfen!",
                               "WARNUNG: 2 beschädigte Einträge der Datei msguids.tmp wurden verworfen!",
                               "WARNUNG: 1 beschädigte Einträge der Datei ipcache.tmp wurden verworfen!",
                           }));
    ASSERT_EQ(p.State().m_sentList.size(), 2u);
    EXPECT_TRUE(p.State().m_sentList.Contains("<good1@x.org>", "a@firma.test"));
    EXPECT_TRUE(p.State().m_sentList.Contains("<good2@x.org>", "b@firma.test"));
    ASSERT_EQ(p.State().m_uidList.size(), 1u);
    EXPECT_EQ(p.State().m_uidList.front().m_strKey, "pop.x.org!joe! 1abc\r\n");
    ASSERT_EQ(p.State().m_ipCache.size(), 1u);
    EXPECT_EQ(p.State().m_ipCache[0].m_strIp, "192.0.2.7");

    p.SaveSentList();
    p.log.lines.clear();
    p.LoadSentList();
    EXPECT_TRUE(p.log.lines.empty());
    EXPECT_EQ(p.State().m_sentList.size(), 2u);
}

// Fifty megabytes of random bytes in place of msgids.tmp: the load holds
// none of it (no field is read beyond the record bound, and nothing random
// passes the checks) and the save that follows writes an empty list.
TEST(StateFiles, RandomBytesInAStateFileLoadAsNothingAndStaySmall)
{
    MessageTestFolder folder;
    {
        std::ofstream out("msgids.tmp", std::ios::binary);
        // A fixed start value gives the same bytes on each run, so a failure can be repeated. The
        // three shifts below make up a xorshift generator, whose state never becomes 0 from a
        // start other than 0.
        std::uint64_t x = 0x9E3779B97F4A7C15ull;
        std::string block(1 << 20, '\0');
        for (int mb = 0; mb < 50; ++mb) {
            for (std::size_t i = 0; i < block.size(); i += 8) {
                x ^= x << 13;
                x ^= x >> 7;
                x ^= x << 17;
                std::memcpy(block.data() + i, &x, 8);
            }
            if (mb == 0) {
                // Bytes 4 to 7 are the count, behind the format number. A random count might be
                // small or negative and end the reading early; the largest positive value keeps
                // the reader trying one record after another.
                const int32_t count = INT32_MAX; // as if the count were whole
                std::memcpy(block.data() + 4, &count, 4);
            }
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    Processor p;
    p.LoadSentList();
    EXPECT_LE(p.State().m_sentList.size(), 1u);
    ASSERT_FALSE(p.log.lines.empty());
    EXPECT_NE(p.log.lines.back().find("beschädigte Einträge der Datei msgids.tmp wurden verworfen!"),
              std::string::npos)
        << p.log.lines.back();
    p.SaveSentList();
    EXPECT_LT(fs::file_size("msgids.tmp"), 1024u);
}

TEST(StateFiles, WhatTheDeliverySettledTravelsWithTheQueueRecord)
{
    MessageTestFolder folder;
    for (const char* name : {"a.msg", "b.msg", "c.msg"})
        MessageTestFolder::Write(name, std::string("Subject: ") + name + "\r\n\r\nbody\r\n");
    const std::string oldFormat = QueueFile({{"a.msg", "a "}, {"b.msg", "b "}, {"c.msg", "c "}});
    MessageTestFolder::Write("Messages.tmp", oldFormat);
    Processor p;
    p.LoadQueue();
    ASSERT_EQ(p.State().m_queue.size(), 3u);
    // The references stay good until FreeQueue: they name the messages themselves, to which the
    // queue holds pointers.
    auto it = p.State().m_queue.begin();
    cMessage& a = **it++;
    cMessage& b = **it++;
    cMessage& c = **it;
    a.m_listSettled = {"anna@firma.test", "bob@firma.test"};
    b.m_bWarningMail = true;
    p.SaveQueue();

    // A reader of the records alone (an older build) reads the same queue:
    // what the delivery settled follows behind the counted records.
    {
        // Reads the three records by hand and stops there. The bytes left over show that more sits
        // behind the counted records, where a reader that goes by the count never gets. The inner
        // block ends the archive's life before the file is added to.
        auto archive = ArchiveReader::OpenFile("Messages.tmp");
        ASSERT_TRUE(archive);
        EXPECT_EQ(archive->ReadInt(), 4);
        ASSERT_EQ(archive->ReadInt(), 3);
        std::vector<std::string> files;
        for (int i = 0; i < 3; ++i) {
            cMessage record;
            record.Serialize(*archive, files);
        }
        EXPECT_EQ(files, (std::vector<std::string>{"a.msg", "b.msg", "c.msg"}));
        EXPECT_GT(archive->BytesLeft(), 0u);
    }

    // c is delivered to everyone: on record at once, behind the rest.
    c.m_listSettled = {"chef@firma.test"};
    const auto sizeBefore = fs::file_size("Messages.tmp");
    ASSERT_TRUE(p.State().RecordDelivery(c, true, p.Logger()));
    EXPECT_GT(fs::file_size("Messages.tmp"), sizeBefore) << "added, not written anew";
    // A kill before its file went; and a crash that cut a later entry short.
    {
        std::ofstream out("Messages.tmp", std::ios::binary | std::ios::app);
        // The literal is split because d is a hex digit and would be swallowed by the escape
        // before it. The length byte says 5 but four characters follow, so the entry is incomplete
        // and the load must disregard it without a word in the log.
        out.write("\x4C\x44\x51\x4B\x05" "d.ms", 9);
    }

    p.FreeQueue();
    p.log.lines.clear();
    p.LoadQueue();
    ASSERT_EQ(p.State().m_queue.size(), 2u) << "the finished one is gone";
    EXPECT_EQ(p.State().m_queue.front()->m_listSettled,
              (std::vector<std::string>{"anna@firma.test", "bob@firma.test"}));
    EXPECT_FALSE(p.State().m_queue.front()->m_bWarningMail);
    EXPECT_TRUE(p.State().m_queue.back()->m_listSettled.empty());
    EXPECT_TRUE(p.State().m_queue.back()->m_bWarningMail);
    EXPECT_EQ(MsgFiles(), (std::vector<std::string>{"a.msg", "b.msg"})) << "c went, and came back as no stray";
    EXPECT_EQ(p.log.lines, std::vector<std::string>{"Lade 3 nicht übertragene Messages von temporären Dateien"});

    // An older build's queue file reads as it always did.
    p.FreeQueue();
    MessageTestFolder::Write("Messages.tmp", oldFormat);
    // The load above removed c.msg, so it is written again; without it the record for c would be
    // dropped and the queue would have two entries.
    MessageTestFolder::Write("c.msg", "Subject: c\r\n\r\nbody\r\n");
    p.LoadQueue();
    ASSERT_EQ(p.State().m_queue.size(), 3u);
    for (const auto& message : p.State().m_queue) {
        EXPECT_TRUE(message->m_listSettled.empty());
        EXPECT_FALSE(message->m_bWarningMail);
    }
}
