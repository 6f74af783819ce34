// The queue record of a message in Messages.tmp, and its file's life.
#include "core/archive/ArchiveReader.h"
#include "core/archive/ArchiveWriter.h"
#include "core/ccException.h"
#include "mail/message/cMessage.h"
#include "tests/mail/MessageTestFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

using kavrin::ArchiveReader;
using kavrin::ArchiveWriter;
using kavrin::test::MessageTestFolder;

namespace {

// Writes a record by hand, field by field in the order cMessage::Serialize reads it. Each format
// only adds to the one before, so the conditions below must keep this order or all later fields
// would be read from the wrong place.
void WriteOldRecord(ArchiveWriter& w, int format, const std::string& fileName)
{
    w.WriteInt(format);
    w.WriteInt(1);                 // kind
    w.WriteString("extra");
    w.WriteInt(7);                 // distribute: any non-zero is true
    w.WriteString("fwd@example.org");
    w.WriteString("<id@x> ");
    w.WriteString("a@b.de ");
    w.WriteString("from@x.org");
    w.WriteString("subject ");
    w.WriteString("file.pdf ");
    w.WriteInt(0);                 // delete
    w.WriteString(fileName);
    w.WriteString("env@x.org");
    // Format 1 has no count and holds exactly one recipient. From format 2 on a count comes first
    // and that many addresses follow.
    if (format > 1)
        w.WriteInt(2);
    w.WriteString("r1@x.org");
    if (format > 1)
        w.WriteString("r2@x.org");
    if (format > 2) {
        w.WriteInt(3);
        w.WriteString("421 later");
    }
    if (format > 3) {
        w.WriteInt(1);
        w.WriteString("postmaster@x.org");
    }
    if (format > 4) {
        w.WriteInt(1);
        w.WriteString("Eicar-Test-Signature");
        w.WriteString("12:345:678.9");
    }
}

} // namespace

// The fields get values that can be told from one another, so a field left out or swapped with a
// neighbour of the same type shows up when the record is read back.
TEST(MessageRecord, RoundTripOfEveryStoredField)
{
    MessageTestFolder folder;
    cMessage m;
    m.m_nKind = 1;
    m.m_strExtra = "x";
    m.m_bDistribute = false;
    m.m_strForwardTo = "fwd@example.org";
    m.m_strMessageId = "<id@x> ";
    m.m_strRecipients = "a@b.de ";
    m.m_strFrom = "from@x.org";
    // Longer than 255, so the length of this string does not fit into a single byte.
    m.m_strSubject = std::string(300, 's');
    m.m_strAttachmentNames = "a.pdf ";
    m.m_bDelete = true;
    m.m_strEnvelopeFrom = "env@x.org";
    m.m_listRecipients = {"r1@x.org", "r2@x.org"};
    m.m_nAttempts = 5;
    m.m_strLastError = "550 no";
    m.m_bRerouteUnknown = true;
    m.m_strRerouteTo = "pm@x.org";
    m.m_bAlertMail = true;
    m.m_strVirusName = "Eicar-Test-Signature";
    m.m_strAlertFileStamp = "1:2:3.4";
    ArchiveWriter w;
    m.Serialize(w);
    // Format 5 first, then the kind.
    EXPECT_EQ(w.Bytes().substr(0, 8), std::string("\x05\0\0\0\x01\0\0\0", 8));

    cMessage back;
    std::vector<std::string> referenced;
    ArchiveReader r(w.Bytes());
    back.Serialize(r, referenced);
    // Nothing may be left over. Records follow one another in the queue, so a reader that stops
    // early would spoil the next one.
    EXPECT_EQ(r.BytesLeft(), 0u);
    // Reading a record also reports the message file it refers to, so the caller learns which
    // files the queue still needs.
    EXPECT_EQ(referenced, std::vector<std::string>{m.GetFileName()});
    EXPECT_EQ(back.GetFileName(), m.GetFileName());
    EXPECT_EQ(back.m_nKind, 1);
    EXPECT_EQ(back.m_strExtra, "x");
    EXPECT_FALSE(back.m_bDistribute);
    EXPECT_EQ(back.m_strForwardTo, m.m_strForwardTo);
    EXPECT_EQ(back.m_strMessageId, m.m_strMessageId);
    EXPECT_EQ(back.m_strRecipients, m.m_strRecipients);
    EXPECT_EQ(back.m_strFrom, m.m_strFrom);
    EXPECT_EQ(back.m_strSubject, m.m_strSubject);
    EXPECT_EQ(back.m_strAttachmentNames, m.m_strAttachmentNames);
    EXPECT_TRUE(back.m_bDelete);
    EXPECT_EQ(back.m_strEnvelopeFrom, m.m_strEnvelopeFrom);
    EXPECT_EQ(back.m_listRecipients, m.m_listRecipients);
    EXPECT_EQ(back.m_nAttempts, 5);
    EXPECT_EQ(back.m_strLastError, "550 no");
    EXPECT_TRUE(back.m_bRerouteUnknown);
    EXPECT_EQ(back.m_strRerouteTo, "pm@x.org");
    // The alert mail's mark survives a restart with the queue.
    EXPECT_TRUE(back.m_bAlertMail);
    EXPECT_EQ(back.m_strVirusName, "Eicar-Test-Signature");
    EXPECT_EQ(back.m_strAlertFileStamp, "1:2:3.4");
}

TEST(MessageRecord, OlderFormatsReadWithDefaults)
{
    MessageTestFolder folder;
    for (int format : {0, 1, 2, 3, 4, 5, 9}) {
        SCOPED_TRACE(format);
        ArchiveWriter w;
        // The body is written in the nearest format that exists, 1 for 0 and 5 for 9. Only the
        // number in front is then changed.
        WriteOldRecord(w, format <= 1 ? 1 : (format > 5 ? 5 : format), "old.msg");
        std::string bytes = w.Bytes();
        // The format's lowest byte comes first, so replacing this one byte changes the whole
        // number for values this small.
        bytes[0] = static_cast<char>(format); // 0 reads like 1, 9 like 5
        cMessage m;
        std::vector<std::string> referenced;
        ArchiveReader r(bytes);
        m.Serialize(r, referenced);
        EXPECT_EQ(r.BytesLeft(), 0u);
        // The record holds 7 here, which shows that the flag is true for a value other than 1.
        EXPECT_TRUE(m.m_bDistribute);
        EXPECT_EQ(referenced, std::vector<std::string>{"old.msg"});
        if (format <= 1) {
            EXPECT_EQ(m.m_listRecipients, std::vector<std::string>{"r1@x.org"});
        } else {
            EXPECT_EQ(m.m_listRecipients, (std::vector<std::string>{"r1@x.org", "r2@x.org"}));
        }
        // Fields that a format lacks take their defaults: no attempts, no error text, no reroute,
        // no alert mark.
        EXPECT_EQ(m.m_nAttempts, format > 2 ? 3 : 0);
        EXPECT_EQ(m.m_strLastError, format > 2 ? "421 later" : "");
        EXPECT_EQ(m.m_bRerouteUnknown, format >= 4);
        EXPECT_EQ(m.m_strRerouteTo, format >= 4 ? "postmaster@x.org" : "");
        EXPECT_EQ(m.m_bAlertMail, format >= 5);
        EXPECT_EQ(m.m_strVirusName, format >= 5 ? "Eicar-Test-Signature" : "");

        if (format == 1) {
            // Written back: the current format with a recipient count of 1.
            ArchiveWriter again;
            m.Serialize(again);
            ArchiveReader check(again.Bytes());
            EXPECT_EQ(check.ReadInt(), 5);
        }
    }
}

TEST(MessageRecord, FileNamesThatAreNotPlainNamesAreRefused)
{
    MessageTestFolder folder;
    // The file really exists beside the test folder, so a name that was wrongly accepted would
    // find something to read or delete.
    const std::string outside = "../" + folder.path().filename().string() + "-outside.msg";
    MessageTestFolder::Write(outside, "x\r\n");
    // The program's own files are plain names too, but no message's.
    MessageTestFolder::Write("KavrinSrv.log", "secrets\r\n");
    // Covers both kinds of path separator, the empty name and "..", and then plain names that fail
    // on their ending: another extension, nothing before ".msg", and ".msg" not at the end.
    for (const std::string& name : {outside, std::string("/etc/passwd"), std::string("sub/x.msg"), std::string(),
                                   std::string(".."), std::string("a\\b.msg"), std::string("KavrinSrv.log"),
                                   std::string(".msg"), std::string("x.msg.new")}) {
        SCOPED_TRACE(name);
        ArchiveWriter w;
        WriteOldRecord(w, 4, name);
        cMessage m;
        std::vector<std::string> referenced;
        ArchiveReader r(w.Bytes());
        // A refused name does not make the read throw. The rest of the record is taken, the name
        // is not reported as referenced, and the file counts as missing.
        m.Serialize(r, referenced);
        EXPECT_TRUE(referenced.empty());
        EXPECT_TRUE(m.IsFileMissing());
        try {
            (void)m.GetSize();
            FAIL() << "GetSize accepted " << name;
        } catch (const ccException& e) {
            // The error still quotes the refused name, so the message tells which record is meant.
            EXPECT_EQ(e.GetReason(), "Messagedatei " + name + " konnte nicht geöffnet werden");
        }
        // Must do nothing for a refused name. The checks after the loop prove it by finding both
        // files unchanged.
        m.RemoveFile();
        EXPECT_FALSE(m.CopyToFolder(".", "eml"));
    }
    EXPECT_EQ(MessageTestFolder::Read(outside), "x\r\n");
    EXPECT_EQ(MessageTestFolder::Read("KavrinSrv.log"), "secrets\r\n");
    // This file lies outside the test folder and is therefore removed by name.
    std::filesystem::remove(outside);
}

TEST(MessageRecord, TruncatedRecordThrows)
{
    MessageTestFolder folder;
    ArchiveWriter w;
    WriteOldRecord(w, 4, "a.msg");
    // The cuts fall inside the first integer, somewhere among the fields, and one byte before the
    // end, so even a last string short by one byte must throw.
    for (std::size_t cut : {std::size_t{3}, std::size_t{20}, w.Bytes().size() - 1}) {
        SCOPED_TRACE(cut);
        cMessage m;
        std::vector<std::string> referenced;
        ArchiveReader r(w.Bytes().substr(0, cut), "Messages.tmp");
        EXPECT_THROW(m.Serialize(r, referenced), ccException);
    }
}

TEST(MessageFile, DestructorWritesPendingLinesButNeverARemovedFile)
{
    MessageTestFolder folder;
    std::string kept, dropped;
    {
        cMessage m;
        m.AddText("Subject: kept\r\n");
        // The name is saved because the file is checked only after the message is gone. Nothing is
        // flushed here: the destructor has to do it.
        kept = m.GetFileName();
    }
    EXPECT_EQ(MessageTestFolder::Read(kept), "Subject: kept\r\n");
    {
        // A download that failed: the session drops the message.
        cMessage m;
        m.AddText("Subject: half\r\n");
        // Puts the first part on disk so that there is a file to remove, while the line added next
        // stays pending.
        m.FlushLines();
        m.AddText("more of the body\r\n");
        dropped = m.GetFileName();
        // Has to delete the file and also give up the pending line. Otherwise the destructor would
        // write that line and bring the file back.
        m.RemoveFile();
    }
    EXPECT_FALSE(std::filesystem::exists(dropped));
}

TEST(MessageFile, IsFileMissingAndGetSize)
{
    MessageTestFolder folder;
    cMessage m;
    // A new message has a file name from the start, but no file until something is written.
    EXPECT_TRUE(m.IsFileMissing());
    EXPECT_THROW((void)m.GetSize(), ccException);
    m.ClearContent(); // creates the empty file
    EXPECT_FALSE(m.IsFileMissing());
    EXPECT_EQ(m.GetSize(), 0);
    m.AddText("abc\r\n");
    m.FlushLines();
    EXPECT_EQ(m.GetSize(), 5);
    // Deletes the file behind the message's back. The checks below show that its presence is
    // looked up on disk each time, not remembered from the earlier write.
    std::filesystem::remove(m.GetFileName());
    EXPECT_TRUE(m.IsFileMissing());
    try {
        (void)m.GetSize();
        FAIL();
    } catch (const ccException& e) {
        EXPECT_EQ(e.GetReason(), "Messagedatei " + m.GetFileName() + " konnte nicht geöffnet werden");
    }
}

TEST(MessageFile, CopyHasNewNumberSameBytesAndNoToText)
{
    MessageTestFolder folder;
    cMessage source;
    source.m_bEnableHeader[21] = true;
    source.AddText("To: A <a@x.org>\r\nSubject: s\r\n\r\nbody\r\n");
    // Puts the text on disk before the copy is made, so both files can be compared byte for byte.
    source.FlushLines();
    source.m_listRecipients = {"r@x.org"};
    source.m_strVirusName = "eicar";
    source.m_bSpam = true;
    const std::string before = MessageTestFolder::Read(source.GetFileName());

    // The copy gets a file of its own, so removing or changing one message leaves the other's text
    // alone. The facts come along without parsing again, except m_strTo, which starts empty.
    cMessage copy(source);
    EXPECT_NE(copy.GetFileName(), source.GetFileName());
    EXPECT_EQ(MessageTestFolder::Read(copy.GetFileName()), before);
    EXPECT_EQ(MessageTestFolder::Read(source.GetFileName()), before);
    EXPECT_EQ(copy.m_strTo, "");
    EXPECT_EQ(source.m_strTo, "a@x.org  ");
    EXPECT_EQ(copy.m_strRecipients, source.m_strRecipients);
    EXPECT_EQ(copy.m_strSubject, "s ");
    EXPECT_EQ(copy.m_listRecipients, source.m_listRecipients);
    EXPECT_EQ(copy.m_strVirusName, "eicar");
    EXPECT_TRUE(copy.m_bSpam);
    EXPECT_TRUE(copy.Boundaries().empty());

    // The rule action's copy goes to the target alone.
    auto ruleCopy = source.MakeCopyFor("boss@x.org");
    // MakeCopyFor hands back a pointer to a base type, so the cast is needed to reach the fields.
    // The assertion stops the test before a null pointer would be used.
    auto* m = dynamic_cast<cMessage*>(ruleCopy.get());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->m_strForwardTo, "boss@x.org");
    EXPECT_EQ(m->m_strRecipients, "boss@x.org");
    EXPECT_FALSE(m->m_bDistribute);
    EXPECT_EQ(m->m_listRecipients, std::vector<std::string>{"boss@x.org"});
    EXPECT_EQ(MessageTestFolder::Read(m->GetFileName()), before);
}
