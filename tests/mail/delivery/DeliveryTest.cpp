// The delivery to Exchange against a scripted Exchange server: connections,
// recipient selection, duplicates, the transaction and its recording.
#include "tests/mail/delivery/DeliveryFixture.h"

#include "core/FormatResourceMessage.h"
#include "core/FormatText.h"
#include "mail/delivery/DeliveryConstants.h"
#include "mail/ldap/DirectoryLookup.h"
#include "mail/state/StateFile.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Slapd.h"
#include "tests/support/ResourceText.h"

#include <gmock/gmock.h>

namespace kavrin::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Reply = ScriptedSmtpServer::Reply;
using Command = ScriptedSmtpServer::Command;

class DeliveryTest : public DeliveryFixture {};

// The greeting expected as the first command of a conversation. It has no line end because
// CommandLines() is compared without CRLF, while the raw bytes from ReceivedOn() include it.
const std::string kHelo = std::string("HELO ") + delivery::kHeloDomain;

TEST_F(DeliveryTest, EmptyQueueOpensNoConnectionAndLogsNothing)
{
    Deliver();
    // No conversation exists to wait for, so the counter is read directly after the delivery.
    EXPECT_EQ(m_smtp.Connections(), 0);
    EXPECT_TRUE(m_log.lines.empty()) << LogText();
}

TEST_F(DeliveryTest, RelayMailOnlyOpensOneConnectionAndSendsNothing)
{
    // Kind 1 makes the delivery pass the mail over: the connection is greeted and closed without a
    // transaction, and the mail is still queued afterwards.
    QueueMail("a@b.de", "x@firma.test").m_nKind = 1;
    Deliver();
    // The wait lets the server finish its side before its records are read. It is an ASSERT
    // because CommandLines(0) needs a first conversation to exist.
    ASSERT_TRUE(m_smtp.WaitForConversations(1));
    EXPECT_EQ(m_smtp.Connections(), 1);
    EXPECT_THAT(m_smtp.CommandLines(0), ElementsAre(kHelo, "QUIT"));
    EXPECT_TRUE(Logged(FormatResourceMessage(TextId::ExchangeTransferStarting, "127.0.0.1", "127.0.0.1"))) << LogText();
    EXPECT_TRUE(Logged(FormatResourceMessage(TextId::ExchangeTransferFinished)));
    EXPECT_EQ(m_state.m_queue.size(), 1u);
}

TEST_F(DeliveryTest, DeliversLocalRecipientsOnceAndRecordsThem)
{
    cMessage& m = Queue("From: Hans Muster <Hans@Example.org>\n"
                        "To: anna@firma.test, Anna <ANNA@firma.test>, fremd@anders.de\n"
                        "Cc: bob@firma.test, chef@firma.test.evil.example\n"
                        "Message-ID: <abc123@example.org>\n"
                        "Subject: Angebot\n"
                        "\n"
                        "Text\n"
                        "..doppelter Punkt\n");
    // Name, ID and file content are copied before Deliver(), because a successful delivery takes
    // the mail off the queue and removes its file. The reference must not be used after that.
    const std::string file = m.GetFileName();
    const std::string id = m.m_strMessageId;
    const std::string stored = ReadFile(file);
    Deliver();
    ASSERT_TRUE(m_smtp.WaitForConversations(1));
    EXPECT_EQ(ServerFailures(), "");
    EXPECT_THAT(m_smtp.CommandLines(0), ElementsAre(kHelo, "MAIL FROM: <hans@example.org>", "RCPT TO: <anna@firma.test>",
                                                   "RCPT TO: <bob@firma.test>", "DATA", "QUIT"));
    const auto delivered = m_smtp.Delivered();
    ASSERT_EQ(delivered.size(), 1u);
    // The file's lines as stored (dots already doubled), nothing added.
    EXPECT_EQ(delivered[0].data, stored);
    // Every byte of the transaction, as it went over the wire.
    EXPECT_EQ(delivered[0].bytes, "MAIL FROM: <hans@example.org>\r\nRCPT TO: <anna@firma.test>\r\n"
                                  "RCPT TO: <bob@firma.test>\r\nDATA\r\n" + stored + ".\r\n");
    // Compares the whole connection, not just the transaction: greeting, transaction bytes and
    // QUIT must follow one another directly, so an extra command anywhere between them fails the
    // test.
    EXPECT_EQ(m_smtp.ReceivedOn(0), std::string("HELO ") + delivery::kHeloDomain + "\r\n" + delivered[0].bytes +
                                       "QUIT\r\n");
    EXPECT_TRUE(m_state.m_queue.empty());
    EXPECT_FALSE(Exists(file));

    // The list holds one entry per recipient, not per mail, so this single mail leaves two. The
    // ASSERT guards front() and back() against an empty list.
    ASSERT_EQ(m_state.m_sentList.size(), 2u);
    EXPECT_EQ(m_state.m_sentList.front().m_strMessageId, id);
    EXPECT_EQ(m_state.m_sentList.front().m_strRecipient, "anna@firma.test");
    EXPECT_EQ(m_state.m_sentList.back().m_strRecipient, "bob@firma.test");
    const std::string stats = ReadFile("mailstats.csv");
    EXPECT_THAT(stats, HasSubstr("anna@firma.test"));
    EXPECT_THAT(stats, HasSubstr("bob@firma.test"));

    EXPECT_TRUE(Logged(FormatResourceMessage(TextId::DeliveringMailFrom, "hans@example.org"))) << LogText();
    EXPECT_TRUE(Logged(FormatResourceMessage(TextId::ForwardingTo, "anna@firma.test")));
}

TEST_F(DeliveryTest, MailWithoutLocalRecipientGoesToThePostmaster)
{
    // The one recipient lies outside the local domains. The mail is neither dropped nor sent to
    // anders.de, but offered to the configured postmaster alone.
    QueueMail("a@b.de", "x@anders.de");
    Deliver();
    ASSERT_TRUE(m_smtp.WaitForConversations(1));
    EXPECT_TRUE(Logged(FormatResourceMessage(TextId::NoLocalRecipientsToPostmaster))) << LogText();
    ASSERT_EQ(m_smtp.Delivered().size(), 1u);
    EXPECT_THAT(m_smtp.Delivered()[0].offered, ElementsAre("postmaster@firma.test"));
}

TEST_F(DeliveryTest, ForwardAddressReplacesTheHeaderRecipientsAndDomainsAreExchanged)
{
    cMessage& m = QueueMail("a@b.de", "x@firma.test");
    m.m_bDistribute = false;
    m.m_strForwardTo = "Chef@Firma-Alt.de, chef@firma-alt.dex";
    m_config.Exchanged_Domains.push_back(std::make_shared<sExchanged_Domain>(sExchanged_Domain{"FIRMA-ALT.DE", "firma.test"}));
    Deliver();
    ASSERT_TRUE(m_smtp.WaitForConversations(1));
    ASSERT_EQ(m_smtp.Delivered().size(), 1u);
    // The replacement works on the text: a domain that only begins with the
    // old one is replaced too.
    EXPECT_THAT(m_smtp.Delivered()[0].offered, ElementsAre("chef@firma.test", "chef@firma.testx"));
}

TEST_F(DeliveryTest, SecondCopyWithTheSameMessageIdIsDroppedShortIdsAreNot)
{
    cMessage& first = QueueMail("a@b.de", "anna@firma.test", "<same@id.example>");
    // Copied now, since the first mail is gone from the queue after Deliver() but its ID is needed
    // for the log line of the second copy.
    const std::string id = first.m_strMessageId;
    Deliver();
    ASSERT_TRUE(m_smtp.WaitForConversations(1));
    ASSERT_EQ(m_state.m_sentList.size(), 1u);

    cMessage& copy = QueueMail("a@b.de", "anna@firma.test", "<same@id.example>");
    const std::string copyFile = copy.GetFileName();
    // Overwrites the parsed ID with a four-character one, short enough that the delivery does not
    // remember it. Such a mail has to be delivered each time, like the next one, which has no ID
    // at all.
    QueueMail("a@b.de", "anna@firma.test", "<x>").m_strMessageId = "<x> ";
    QueueMail("a@b.de", "anna@firma.test");
    Deliver();
    // The server counts conversations over its whole life, so the second Deliver() is awaited with
    // 2 and not with 1.
    ASSERT_TRUE(m_smtp.WaitForConversations(2));
    EXPECT_TRUE(Logged(FormatResourceMessage(TextId::DuplicateMessageIdDiscarded, id, "anna@firma.test"))) << LogText();
    EXPECT_FALSE(Exists(copyFile));
    EXPECT_TRUE(m_state.m_queue.empty());
    // The copy had no transaction; the short and the missing Message-ID were
    // delivered and left no entry.
    EXPECT_EQ(m_smtp.Delivered().size(), 3u);
    // Still the one entry from the first delivery: the copy was dropped and the other two mails
    // had no ID worth remembering.
    EXPECT_EQ(m_state.m_sentList.size(), 1u);

    // Copies without a remembered Message-ID are delivered again.
    QueueMail("a@b.de", "anna@firma.test");
    Deliver();
    ASSERT_TRUE(m_smtp.WaitForConversations(3));
    EXPECT_EQ(m_smtp.Delivered().size(), 4u);
}

// A power cut right after a delivery must not send the mails again: the
// Message-ID record is on disk (one sync for the whole connection) before
// any delivered mail's file is removed.
TEST_F(DeliveryTest, EachAcceptedMailIsSyncedOnRecordBeforeItsFileGoes)
{
    const std::string first = QueueMail("a@b.de", "anna@firma.test", "<one@id.example>").GetFileName();
    const std::string second = QueueMail("a@b.de", "anna@firma.test", "<two@id.example>").GetFileName();
    std::vector<std::string> syncs;
    // The hook runs inside Deliver() each time a state file is synced and notes which mail files
    // exist at that moment. The recorded sequence therefore proves the order of syncing and
    // removing, which the final state on disk could not show.
    SetStateFileSync([&](const std::string& name) {
        std::string entry = name;
        if (name == "msgids.tmp") {
            // Reads the list while it still has its temporary name. The first integer is skipped
            // and the second taken as the entry count. If the file can't be opened, the count
            // stays -1 and shows up in the comparison as "entries=-1".
            auto entries = ArchiveReader::OpenFile(name);
            int32_t count = -1;
            if (entries) {
                (void)entries->ReadInt();
                count = entries->ReadInt();
            }
            entry += " entries=" + std::to_string(count);
        }
        syncs.push_back(entry + (Exists(first) ? " first kept" : " first gone")
                        + (Exists(second) ? " second kept" : " second gone"));
    });
    Deliver();
    // The hook captures local variables by reference, so it is taken out before the first ASSERT,
    // which could otherwise leave the test with the hook still pointing at variables that no
    // longer exist.
    SetStateFileSync({});
    ASSERT_TRUE(m_smtp.WaitForConversations(1));
    EXPECT_EQ(m_smtp.Delivered().size(), 2u);
    // The queue's own record of each mail first, one sync a transaction,
    // and its file goes right after; the Message-ID list, a second guard,
    // once for the connection.
    EXPECT_THAT(syncs, ElementsAre("Messages.tmp first kept second kept", "Messages.tmp first gone second kept",
                                   "msgids.tmp entries=2 first gone second gone"));
    EXPECT_FALSE(Exists(first));
    EXPECT_FALSE(Exists(second));

    // A connection that delivered nothing syncs nothing.
    syncs.clear();
    // This hook just notes the names. The only mail queued is of kind 1, so a connection is opened
    // but no transaction takes place, and the list has to stay empty.
    SetStateFileSync([&](const std::string& name) { syncs.push_back(name); });
    QueueMail("a@b.de", "x@firma.test").m_nKind = 1;
    Deliver();
    SetStateFileSync({});
    ASSERT_TRUE(m_smtp.WaitForConversations(2));
    EXPECT_TRUE(syncs.empty());
}

TEST_F(DeliveryTest, ARecipientWhoHasTheMailAlreadyIsLeftOutAndTheOthersGetIt)
{
    // The first delivery leaves a record for anna alone, which makes her the only known recipient
    // when the same Message-ID comes back with three addresses.
    QueueMail("a@b.de", "anna@firma.test", "<teils@b.de>");
    Deliver();
    ASSERT_TRUE(m_smtp.WaitForConversations(1));

    // The same mail again: the one who has it stands between two who have not.
    const std::string id =
        QueueMail("a@b.de", "bob@firma.test, anna@firma.test, chef@firma.test", "<teils@b.de>").m_strMessageId;
    Deliver();
    ASSERT_TRUE(m_smtp.WaitForConversations(2));
    ASSERT_EQ(m_smtp.Delivered().size(), 2u) << LogText();
    // Index 1 is the second transaction on this server. Leaving out the middle address must
    // neither end the recipient loop early nor skip the address after it.
    EXPECT_THAT(m_smtp.Delivered()[1].offered, ElementsAre("bob@firma.test", "chef@firma.test"));
    EXPECT_TRUE(Logged(FormatResourceMessage(TextId::DuplicateMessageIdDiscarded, id, "anna@firma.test"))) << LogText();
    // One entry for anna from the first delivery plus bob and chef from the second. The skipped
    // recipient does not add another one.
    EXPECT_EQ(m_state.m_sentList.size(), 3u);
}

TEST_F(DeliveryTest, CopiesAreRecognisedAfterTheDomainExchange)
{
    // Both names are local, so a mail to either is a mail to a local recipient. The exchange then
    // turns the old name into the new one, and it is the new one the server is offered.
    m_config.Domains = {"firma.test", "firma-alt.test"};
    m_config.Exchanged_Domains.push_back(
        std::make_shared<sExchanged_Domain>(sExchanged_Domain{"firma-alt.test", "firma.test"}));
    QueueMail("a@b.de", "anna@firma-alt.test", "<umbenannt@b.de>");
    Deliver();
    ASSERT_TRUE(m_smtp.WaitForConversations(1));
    ASSERT_EQ(m_smtp.Delivered().size(), 1u);
    EXPECT_THAT(m_smtp.Delivered()[0].offered, ElementsAre("anna@firma.test"));

    // The same mail again, to the old and to the new name of the address.
    const std::string id = QueueMail("a@b.de", "anna@firma-alt.test", "<umbenannt@b.de>").m_strMessageId;
    QueueMail("a@b.de", "anna@firma.test", "<umbenannt@b.de>");
    Deliver();
    ASSERT_TRUE(m_smtp.WaitForConversations(2));
    EXPECT_EQ(m_smtp.Delivered().size(), 1u) << LogText();
    // The duplicate is recognised by the exchanged address, yet the log names the address as it
    // stood in the mail, here the old domain.
    EXPECT_TRUE(Logged(FormatResourceMessage(TextId::DuplicateMessageIdDiscarded, id, "anna@firma-alt.test"))) << LogText();
    EXPECT_TRUE(Logged(FormatResourceMessage(TextId::DuplicateMessageIdDiscarded, id, "anna@firma.test")));
    EXPECT_TRUE(m_state.m_queue.empty());
}

TEST_F(DeliveryTest, UnknownRecipientIsLoggedAndTheOtherOneGetsTheMail)
{
    m_smtp.SetResponder([](const Command& c) -> std::optional<Reply> {
        if (c.verb == "RCPT" && c.address == "weg@firma.test")
            return Reply("550 5.1.1 User unknown\r\n");
        return std::nullopt;
    });
    QueueMail("a@b.de", "weg@firma.test, da@firma.test", "<two@example.org>");
    Deliver();
    ASSERT_TRUE(m_smtp.WaitForConversations(1));
    EXPECT_TRUE(Logged(FormatResourceMessage(TextId::RecipientUnknown, "weg@firma.test", "550 5.1.1 User unknown"))) << LogText();
    ASSERT_EQ(m_smtp.Delivered().size(), 1u);
    EXPECT_THAT(m_smtp.Delivered()[0].accepted, ElementsAre("da@firma.test"));
    // Both handled addresses are recorded.
    ASSERT_EQ(m_state.m_sentList.size(), 2u);
    // An address refused as unknown counts as handled and is recorded like a delivered one, so a
    // later copy with this Message-ID would leave it out too.
    EXPECT_EQ(m_state.m_sentList.front().m_strRecipient, "weg@firma.test");
    const std::string stats = ReadFile("mailstats.csv");
    EXPECT_THAT(stats, HasSubstr("weg@firma.test"));
    EXPECT_THAT(stats, HasSubstr("da@firma.test"));
}

TEST_F(DeliveryTest, ARecipientRefusedInWordsNoRowKnowsIsThatRecipientsAlone)
{
    // The stock refusals of exim and OpenSMTPD carry no enhanced code.
    for (const std::string refusal : {"550 Unrouteable address", "550 Invalid recipient: <weg@firma.test>"}) {
        SCOPED_TRACE(refusal);
        // Logged() looks through all lines collected so far, so without clearing them a line from
        // the first refusal could satisfy the check for the second.
        m_log.lines.clear();
        // Each refusal gets its own server, so the connection and transaction counts below start
        // at zero in both rounds.
        ScriptedSmtpServer server({}, [&refusal](const Command& c) -> std::optional<Reply> {
            if (c.verb == "RCPT" && c.address == "weg@firma.test")
                return Reply(refusal + "\r\n");
            return std::nullopt;
        });
        // The fixture has pointed the configuration at m_smtp. Without this line the mails would
        // go there and the local server would wait for nothing.
        m_config.Port = static_cast<int>(server.Port());

        // Beside an accepted recipient: the mail reaches that one, in the
        // one connection, and leaves the queue.
        QueueMail("a@b.de", "weg@firma.test, da@firma.test");
        Deliver();
        ASSERT_TRUE(server.WaitForConversations(1));
        EXPECT_TRUE(Logged(FormatResourceMessage(TextId::RecipientUnknown, "weg@firma.test", refusal))) << LogText();
        // The refusal must be reported as an unknown recipient only. This line would mean that it
        // had been taken for a failure of the whole mail, which would then have stayed queued.
        EXPECT_FALSE(Logged(FormatResourceMessage(TextId::ExchangeTransferFailed)
                            + FormatResourceMessage(TextId::ExchangeRecipientRejected, refusal)));
        ASSERT_EQ(server.Delivered().size(), 1u);
        EXPECT_THAT(server.Delivered()[0].accepted, ElementsAre("da@firma.test"));
        EXPECT_EQ(server.Connections(), 1);
        EXPECT_TRUE(m_state.m_queue.empty());

        // The only recipient: no recipient accepted, and the mail goes
        // where that reaction sends it (by default to the postmaster, who
        // is accepted beside it in the same transaction).
        const std::string file = QueueMail("a@b.de", "weg@firma.test").GetFileName();
        Deliver();
        ASSERT_TRUE(server.WaitForConversations(2));
        EXPECT_EQ(server.Connections(), 2);
        EXPECT_TRUE(Logged(FormatResourceMessage(TextId::NoRecipientAccepted))) << LogText();
        EXPECT_TRUE(Logged(FormatResourceMessage(TextId::WillRedirectTo, "postmaster@firma.test")));
        ASSERT_EQ(server.Delivered().size(), 2u);
        EXPECT_THAT(server.Delivered()[1].accepted, ElementsAre("postmaster@firma.test"));
        EXPECT_TRUE(m_state.m_queue.empty());
        EXPECT_FALSE(Exists(file));
        EXPECT_TRUE(server.Failures().empty()) << server.Failures().front();
    }
}

TEST_F(DeliveryTest, MultiLineRepliesAreReadWhole)
{
    ScriptedSmtpServer::Replies replies;
    // A hyphen after the code announces another line, a space marks the last one. If the client
    // stopped after the first line, the rest would be taken as the answer to its next command and
    // each later reply would be off by one.
    replies.greeting = "220-exchange.firma.test ESMTP\r\n220-please be nice\r\n220 ready\r\n";
    replies.helo = "250-exchange.firma.test Hello\r\n250 OK\r\n";
    replies.rcpt = "250-2.1.5 Recipient OK\r\n250 2.1.5 really\r\n";
    replies.endOfData = "250-2.6.0 Queued\r\n250 2.6.0 for delivery\r\n";
    ScriptedSmtpServer server(replies, [](const Command& c) -> std::optional<Reply> {
        if (c.verb == "RCPT" && c.address == "weg@firma.test")
            return Reply("550-5.1.1 User unknown\r\n550 5.1.1 mailbox gone\r\n");
        return std::nullopt;
    });
    m_config.Port = static_cast<int>(server.Port());
    QueueMail("a@b.de", "weg@firma.test, da@firma.test");
    // A second mail in the same connection shows that client and server are still in step after
    // the first transaction and its refused recipient.
    QueueMail("c@d.de", "da@firma.test");
    Deliver();
    ASSERT_TRUE(server.WaitForConversations(1));
    EXPECT_TRUE(server.Failures().empty());
    EXPECT_EQ(server.Delivered().size(), 2u);
    EXPECT_TRUE(m_state.m_queue.empty()) << LogText();
    // The two lines of the refusal reach the log as one text: the line ends are gone and a single
    // space joins them, with the code of the second line kept.
    EXPECT_TRUE(Logged(FormatResourceMessage(TextId::RecipientUnknown, "weg@firma.test", "550-5.1.1 User unknown 550 5.1.1 mailbox gone")))
        << LogText();
}

TEST_F(DeliveryTest, AReplyThatNeverEndsFailsTheConnection)
{
    // Continuation lines beyond any reply's length: the delivery gives up
    // instead of reading on, and the mail waits in the queue.
    ScriptedSmtpServer::Replies replies;
    // Each line carries "250-", so the reply never gets a final line. 5000 lines are far more than
    // the limit of 100 that the expected log text names.
    for (int line = 0; line < 5000; ++line)
        replies.helo += "250-exchange.firma.test and more\r\n";
    ScriptedSmtpServer server(replies);
    m_config.Port = static_cast<int>(server.Port());
    const std::string file = QueueMail("a@b.de", "anna@firma.test").GetFileName();
    Deliver();
    EXPECT_TRUE(Logged(FormatResourceMessage(TextId::ExchangeTransferFailed)
                       + Text(TextId::ReplyTooManyLines, 100, "250-exchange.firma.test and more")))
        << LogText();
    EXPECT_TRUE(server.Delivered().empty());
    // The connection failed before any transaction, so the mail keeps its place in the queue and
    // can go with a later delivery.
    EXPECT_EQ(QueuedFileNames(), std::vector<std::string>{file});
}

TEST_F(DeliveryTest, MailMarkedForDeletionIsNeverDeliveredAndLeavesWithItsFile)
{
    cMessage& infected = QueueMail("virus@b.de", "anna@firma.test");
    // The mark takes the mail out of the delivery: its file is removed and it leaves the queue
    // without a transaction. The server therefore sees one sender only, that of the mail behind
    // it.
    infected.m_bDelete = true;
    const std::string file = infected.GetFileName();
    QueueMail("a@b.de", "anna@firma.test");
    Deliver();
    ASSERT_TRUE(m_smtp.WaitForConversations(1));
    ASSERT_EQ(m_smtp.Delivered().size(), 1u);
    EXPECT_EQ(m_smtp.Delivered()[0].mailFrom, "a@b.de");
    EXPECT_FALSE(Exists(file));
    EXPECT_TRUE(m_state.m_queue.empty());
}

TEST_F(DeliveryTest, FailedConnectionPutsTheMessageInTransferAtTheEnd)
{
    // Drop() closes the connection without a reply, in the middle of the third mail's transaction,
    // after two mails were delivered and while two more are waiting.
    m_smtp.SetResponder([](const Command& c) -> std::optional<Reply> {
        if (c.verb == "RCPT" && c.address == "drei@firma.test")
            return Reply::Drop();
        return std::nullopt;
    });
    std::vector<std::string> names;
    for (const char* who : {"eins", "zwei", "drei", "vier", "fuenf"})
        names.push_back(QueueMail("a@b.de", std::string(who) + "@firma.test").GetFileName());
    Deliver();
    ASSERT_TRUE(m_smtp.WaitForConversations(1));
    EXPECT_EQ(m_smtp.Connections(), 1);
    // Of five mails, 0 and 1 are delivered and gone. Mail 2 was in transfer and moves behind 3 and
    // 4, giving the order 3, 4, 2. The next connection thus starts with other mails, and one that
    // breaks the connection can't block them.
    EXPECT_THAT(QueuedFileNames(), ElementsAre(names[3], names[4], names[2]));
    EXPECT_TRUE(Logged(FormatResourceMessage(TextId::ExchangeTransferFailed)
                       + FormatResourceMessage(TextId::ConnectionClosed)))
        << LogText();
    // The broken connection does not undo what was finished before it: the file of a delivered
    // mail is gone, while the one in transfer keeps its file.
    EXPECT_FALSE(Exists(names[0]));
    EXPECT_TRUE(Exists(names[2]));
}

// The queue file and the message files.
bool IsQueueFile(const std::filesystem::directory_entry& entry)
{
    return entry.is_regular_file()
           && (entry.path().extension() == ".msg" || entry.path().filename() == "Messages.tmp");
}

TEST_F(DeliveryTest, AKillRepeatsNothingButTheTransactionInFlight)
{
    // Mails without Message-ID, the queue saved as the cycle saves it.
    // While Exchange holds the third mail's MAIL FROM, the program folder
    // is what a kill at that moment would leave: a service started on it
    // delivers the third mail again, and nothing else.
    std::vector<std::string> names;
    for (const char* who : {"eins", "zwei", "drei"})
        names.push_back(QueueMail("a@b.de", std::string(who) + "@firma.test", "", who).GetFileName());
    // Writes the queue to disk before the delivery starts, so that the snapshot contains a queue
    // file which LoadQueue() can read later.
    m_app.SaveQueue();
    const std::filesystem::path snapshot = m_folder.path() / "beim-kill";
    m_smtp.SetResponder([&](const Command& c) -> std::optional<Reply> {
        // Transactions are counted from 0, so 2 is the third mail. The client is waiting for the
        // reply to MAIL FROM while the copy is made, which keeps the folder unchanged until the
        // responder returns.
        if (c.verb == "MAIL" && c.transaction == 2) {
            std::filesystem::create_directory(snapshot);
            for (const auto& entry : std::filesystem::directory_iterator("."))
                if (IsQueueFile(entry))
                    std::filesystem::copy_file(entry.path(), snapshot / entry.path().filename());
        }
        return std::nullopt;
    });
    Deliver();
    ASSERT_TRUE(m_smtp.WaitForConversations(1));
    // Without a snapshot the rest of the test would have nothing to restore, so it ends here if
    // the third transaction was never reached.
    ASSERT_TRUE(std::filesystem::exists(snapshot));
    EXPECT_THAT(DeliveredSubjects(), ElementsAre("eins", "zwei", "drei"));

    // From here the restart is played through, and the order matters: forget the queue in memory,
    // remove the queue files the finished delivery left, move the snapshot's files into their
    // place, and only then load.
    m_app.FreeQueue();
    m_smtp.SetResponder({});
    for (const auto& entry : std::filesystem::directory_iterator("."))
        if (IsQueueFile(entry))
            std::filesystem::remove(entry.path());
    for (const auto& entry : std::filesystem::directory_iterator(snapshot))
        std::filesystem::rename(entry.path(), entry.path().filename());
    m_app.LoadQueue();
    // The first two mails were on record as delivered before the third transaction began, so the
    // loaded queue holds the third one alone, although the queue saved at the start listed all
    // three.
    EXPECT_THAT(QueuedFileNames(), ElementsAre(names[2])) << LogText();
    Deliver();
    ASSERT_TRUE(m_smtp.WaitForConversations(2));
    // The server's record spans both connections: three subjects from the first and the repeated
    // "drei" from the second.
    EXPECT_THAT(DeliveredSubjects(), ElementsAre("eins", "zwei", "drei", "drei"));
    EXPECT_TRUE(m_state.m_queue.empty());
}

// A stored Exchange port outside 1-65535 is named in the log and nothing is
// connected (99999 cut to 16 bits would have been port 34463); the mail
// stays queued.
TEST_F(DeliveryTest, AnExchangePortOutsideTheRangeConnectsNowhere)
{
    // 0 and 65536 lie directly beside the valid range on either side; 99999 and -1 lie further out
    // and would turn into a valid port if cut to 16 bits.
    for (const int port : {0, 65536, 99999, -1}) {
        SCOPED_TRACE(port);
        m_log.lines.clear();
        m_config.Port = port;
        const std::string name = QueueMail("a@b.de", "eins@firma.test").GetFileName();
        Deliver();
        EXPECT_TRUE(Logged(FormatResourceMessage(TextId::ExchangeTransferFailed)
                           + FormatResourceMessage(TextId::StoredPortOutOfRange, port, "127.0.0.1")))
            << LogText();
        // The port has to be checked before the transfer is announced, so the log must not claim
        // that a transfer to this server began.
        EXPECT_FALSE(Logged(FormatResourceMessage(TextId::ExchangeTransferStarting, "127.0.0.1", "127.0.0.1")))
            << LogText();
        EXPECT_TRUE(Exists(name));
    }
    // Checked once after the loop for all four ports: the fixture's own server was running the
    // whole time and must not have been contacted as a fallback.
    EXPECT_EQ(m_smtp.Connections(), 0);
}

TEST_F(DeliveryTest, ARefusedMailDoesNotHoldBackTheMailBehindIt)
{
    struct Case {
        const char* verb; // the command refused for "zwei@firma.test"'s mail
        const char* reply;
        int text;
    };
    // Each row refuses one step of the transaction and names the text that must report it. The
    // replies are chosen so that the mail has to wait: temporary codes, and permanent ones that do
    // not say the address is unknown.
    const Case cases[] = {
        {"MAIL", "451 4.3.2 System not accepting network messages\r\n", TextId::ExchangeSenderRejected},
        {"RCPT", "452 4.5.3 Too many recipients\r\n", TextId::ExchangeRecipientRejected},
        {"RCPT", "530 5.7.0 Authentication required\r\n", TextId::ExchangeRecipientRejected},
        // A policy's refusal is not about the address: the mail waits.
        {"RCPT", "550 5.7.1 Recipient not authorized\r\n", TextId::ExchangeRecipientRejected},
        {"DATA", "554 5.3.0 Try elsewhere\r\n", TextId::ExchangeDataRejected},
        {".", "451 4.7.1 Greylisted, try again later\r\n", TextId::ExchangeEndOfDataRejected},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.verb) + " " + c.reply);
        m_log.lines.clear();
        ScriptedSmtpServer server({}, [&c](const Command& command) -> std::optional<Reply> {
            static thread_local bool refusing = false;
            // RCPT, DATA and the final dot do not carry the sender, so the decision is made at
            // MAIL and kept for the rest of that transaction. The fallback sender is refused as
            // well, so that a second attempt under that name can't get the mail through. Each new
            // MAIL sets the flag again, which also clears what an earlier case left in this static
            // variable.
            if (command.verb == "MAIL")
                refusing = command.address == "zwei@b.de" || command.address == delivery::kFallbackSender;
            if (refusing && command.verb == c.verb)
                return Reply(c.reply);
            return std::nullopt;
        });
        m_config.Port = static_cast<int>(server.Port());
        QueueMail("eins@b.de", "anna@firma.test");
        const std::string refused = QueueMail("zwei@b.de", "anna@firma.test").GetFileName();
        QueueMail("drei@b.de", "anna@firma.test");
        Deliver();
        ASSERT_TRUE(server.WaitForConversations(1));
        EXPECT_EQ(server.Connections(), 1);
        // The mails before and behind the refused one both went through, and in the same
        // connection: the refusal must neither end it nor make the client open another.
        ASSERT_EQ(server.Delivered().size(), 2u) << LogText();
        EXPECT_EQ(server.Delivered()[1].mailFrom, "drei@b.de");
        EXPECT_THAT(QueuedFileNames(), ElementsAre(refused));
        EXPECT_TRUE(Exists(refused));
        std::string reply = c.reply;
        // Cuts off the CRLF that the scripted reply needs on the wire, since the log holds the
        // reply without it.
        reply.resize(reply.size() - 2);
        EXPECT_TRUE(Logged(FormatResourceMessage(TextId::ExchangeTransferFailed) + FormatResourceMessage(c.text, reply)))
            << LogText();
        EXPECT_TRUE(server.Failures().empty()) << server.Failures().front();
        // The refused mail is still queued with its file. Both are removed, or the next case would
        // start with four mails instead of three and its counts would be wrong.
        m_state.m_queue.front()->RemoveFile();
        m_app.FreeQueue();
    }
}

TEST_F(DeliveryTest, AServerThatClosesTheChannelEndsTheConnection)
{
    m_smtp.SetResponder([](const Command& c) -> std::optional<Reply> {
        // At the final dot, c.line is searched for the subject, because both mails have the same
        // sender and recipient and could not be told apart otherwise.
        if (c.verb == "." && c.line.find("Subject: zwei") != std::string::npos)
            return Reply("421 4.3.2 Service shutting down, closing transmission channel\r\n");
        return std::nullopt;
    });
    QueueMail("a@b.de", "anna@firma.test", "", "zwei");
    const std::string behind = QueueMail("a@b.de", "anna@firma.test", "", "drei").GetFileName();
    Deliver();
    ASSERT_TRUE(m_smtp.WaitForConversations(1));
    EXPECT_TRUE(m_smtp.Delivered().empty());
    const std::string reply = "421 4.3.2 Service shutting down, closing transmission channel";
    EXPECT_TRUE(Logged(FormatResourceMessage(TextId::ExchangeTransferFailed)
                       + FormatResourceMessage(TextId::ExchangeEndOfDataRejected, reply)))
        << LogText();
    // A 451 at the same step lets the next mail go ahead. A 421 announces that the server is
    // closing the channel, so the mail behind is not tried and both stay queued.
    EXPECT_EQ(m_state.m_queue.size(), 2u);
    EXPECT_TRUE(Exists(behind));
}

TEST_F(DeliveryTest, ConnectionFailuresAreReported)
{
    struct Case {
        ScriptedSmtpServer::Replies replies;
        std::string expected;
    };
    // Each case changes a single reply of an otherwise normal server and pairs it with the
    // complete log line: the general failure text followed by the reason for the step that was
    // refused.
    std::vector<Case> cases;
    {
        Case c;
        c.replies.greeting = "421 4.3.2 Service not available\r\n";
        c.expected = FormatResourceMessage(TextId::ExchangeTransferFailed) + FormatResourceMessage(TextId::ExchangeNotAnswering, "421 4.3.2 Service not available");
        cases.push_back(c);
    }
    {
        Case c;
        c.replies.helo = "501 5.5.4 Invalid domain name\r\n";
        c.expected = FormatResourceMessage(TextId::ExchangeTransferFailed) + FormatResourceMessage(TextId::ExchangeHeloRejected, "501 5.5.4 Invalid domain name");
        cases.push_back(c);
    }
    {
        Case c;
        c.replies.data = "451 4.4.0 Queue full\r\n";
        c.expected = FormatResourceMessage(TextId::ExchangeTransferFailed) + FormatResourceMessage(TextId::ExchangeDataRejected, "451 4.4.0 Queue full");
        cases.push_back(c);
    }
    {
        Case c;
        c.replies.endOfData = "451 4.4.0 Try later\r\n";
        c.expected = FormatResourceMessage(TextId::ExchangeTransferFailed) + FormatResourceMessage(TextId::ExchangeEndOfDataRejected, "451 4.4.0 Try later");
        cases.push_back(c);
    }
    {
        Case c;
        // This reply answers each MAIL FROM, whatever the sender, so a fallback sender would not
        // help here, and the mail stays in the queue.
        c.replies.mail = "501 5.1.7 Invalid address\r\n";
        c.expected = FormatResourceMessage(TextId::ExchangeTransferFailed) + FormatResourceMessage(TextId::ExchangeSenderRejected, "501 5.1.7 Invalid address");
        cases.push_back(c);
    }
    for (const auto& c : cases) {
        m_log.lines.clear();
        ScriptedSmtpServer server(c.replies);
        m_config.Port = static_cast<int>(server.Port());
        // With the event log enabled the failure is also reported as an event. ElementsAre asks
        // for exactly one warning per case with the same text as the log line, which is why the
        // list is cleared each time.
        m_config.Enable_Eventlog = true;
        m_eventWarnings.clear();
        QueueMail("a@b.de", "anna@firma.test");
        Deliver();
        EXPECT_TRUE(Logged(c.expected)) << c.expected << "\n" << LogText();
        EXPECT_THAT(m_eventWarnings, ElementsAre(c.expected));
        EXPECT_EQ(m_state.m_queue.size(), 1u);
        // Clears away the mail that stayed queued, file first, so the next case starts with an
        // empty queue and its count of 1 holds again.
        m_state.m_queue.front()->RemoveFile();
        m_app.FreeQueue();
    }
}

TEST_F(DeliveryTest, RefusedSenderFallsBackOrDropsTheMail)
{
    // Two permanent refusals of the sender with different outcomes: after "550 5.7.1" the mail is
    // offered again under the fallback sender, after "554 5.1.0" it is discarded together with its
    // file.
    m_smtp.SetResponder([](const Command& c) -> std::optional<Reply> {
        if (c.verb == "MAIL" && c.address == "bad@b.de")
            return Reply("550 5.7.1 Sender refused\r\n");
        if (c.verb == "MAIL" && c.address == "gone@b.de")
            return Reply("554 5.1.0 Sender denied\r\n");
        return std::nullopt;
    });
    QueueMail("bad@b.de", "anna@firma.test");
    const std::string dropped = QueueMail("gone@b.de", "anna@firma.test", "<gone@b.de>").GetFileName();
    Deliver();
    ASSERT_TRUE(m_smtp.WaitForConversations(1));
    EXPECT_TRUE(Logged(FormatResourceMessage(TextId::ExchangeSenderRejected, "550 5.7.1 Sender refused"))) << LogText();
    EXPECT_TRUE(Logged(FormatResourceMessage(TextId::SenderRejectedMailDiscarded)));
    // Only the first mail was delivered. Both left the queue, so the empty queue checked below
    // does not by itself mean that a mail arrived.
    ASSERT_EQ(m_smtp.Delivered().size(), 1u);
    EXPECT_EQ(m_smtp.Delivered()[0].mailFrom, delivery::kFallbackSender);
    EXPECT_FALSE(Exists(dropped));
    EXPECT_TRUE(m_state.m_queue.empty());
    EXPECT_EQ(m_state.m_sentList.size(), 0u); // the first has no Message-ID, the second was refused
    EXPECT_EQ(ServerFailures(), "");
}

TEST_F(DeliveryTest, UnknownRecipientsInTheDirectoryAreRerouted)
{
    Slapd::Options company;
    // Anna is the only person in the directory, which makes niemand and keiner unknown although
    // their domain is local.
    company.people = {{"Anna Berg", {"SMTP:anna@firma.test"}}};
    Slapd slapd(company);
    DirectorySettings settings;
    settings.uri = slapd.Uri();
    SetDirectorySettings(settings);

    cMessage& m = QueueMail("a@b.de", "anna@firma.test, niemand@firma.test, keiner@firma.test");
    m.m_bRerouteUnknown = true;
    // The target is written in mixed case on purpose: the log line shows it as configured, while
    // the server is offered the address in lower case.
    m.m_strRerouteTo = "Sammel@Firma.test";
    cMessage& toPostmaster = QueueMail("a@b.de", "niemand@firma.test");
    // No reroute target is set for this mail, so the unknown recipient goes to the postmaster
    // instead.
    toPostmaster.m_bRerouteUnknown = true;
    // Without reroute the directory is not asked.
    QueueMail("a@b.de", "niemand@firma.test");
    Deliver();
    // The directory settings are set through a free function and not through the fixture's
    // configuration, so they are reset by hand, before the first ASSERT can end the test.
    SetDirectorySettings(DirectorySettings{});
    ASSERT_TRUE(m_smtp.WaitForConversations(1));
    EXPECT_TRUE(Logged(FormatResourceMessage(TextId::UnknownRecipientRedirected, "niemand@firma.test", "Sammel@Firma.test"))) << LogText();
    EXPECT_TRUE(Logged(FormatResourceMessage(TextId::UnknownRecipientRedirected, "niemand@firma.test", "postmaster@firma.test")));
    const auto delivered = m_smtp.Delivered();
    ASSERT_EQ(delivered.size(), 3u);
    // Two unknown recipients rerouted to one target are offered once.
    EXPECT_THAT(delivered[0].offered, ElementsAre("anna@firma.test", "sammel@firma.test"));
    EXPECT_THAT(delivered[1].offered, ElementsAre("postmaster@firma.test"));
    EXPECT_THAT(delivered[2].offered, ElementsAre("niemand@firma.test"));

    // With neither a reroute target nor a postmaster the address keeps its
    // mail instead of becoming an empty RCPT TO.
    SetDirectorySettings(settings);
    m_config.Postmaster.clear();
    QueueMail("a@b.de", "niemand@firma.test").m_bRerouteUnknown = true;
    Deliver();
    SetDirectorySettings(DirectorySettings{});
    ASSERT_TRUE(m_smtp.WaitForConversations(2));
    EXPECT_EQ(ServerFailures(), "");
    ASSERT_EQ(m_smtp.Delivered().size(), 4u) << LogText();
    EXPECT_THAT(m_smtp.Delivered()[3].offered, ElementsAre("niemand@firma.test"));
    EXPECT_TRUE(m_state.m_queue.empty());
}

TEST_F(DeliveryTest, ADirectoryThatCannotBeAskedKeepsTheAddressAndSaysWhy)
{
    DirectorySettings nowhere;
    // Nothing listens on the picked port, so the lookup fails at the connection. This is a
    // different result from "not found", and the mail must not be rerouted because of it.
    nowhere.uri = "ldap://127.0.0.1:" + std::to_string(PickFreeLoopbackPort());
    SetDirectorySettings(nowhere);
    cMessage& m = QueueMail("a@b.de", "niemand@firma.test");
    m.m_bRerouteUnknown = true;
    m.m_strRerouteTo = "sammel@firma.test";
    Deliver();
    SetDirectorySettings(DirectorySettings{});
    ASSERT_TRUE(m_smtp.WaitForConversations(1));
    ASSERT_EQ(m_smtp.Delivered().size(), 1u) << LogText();
    // A failed lookup says nothing about the recipient, so the address is offered as it stands and
    // the reroute target is not used.
    EXPECT_THAT(m_smtp.Delivered()[0].offered, ElementsAre("niemand@firma.test"));
    // Only the beginning of the line is compared: the lookup text with the address, then the start
    // of the bind error. Whatever detail follows is left open.
    const auto reason = std::find_if(m_log.lines.begin(), m_log.lines.end(), [](const std::string& line) {
        return line.starts_with(TextStart(TextId::DirectoryLookupFailed, "niemand@firma.test") + TextStart(TextId::LdapBindFailed));
    });
    EXPECT_NE(reason, m_log.lines.end()) << LogText();
}

TEST_F(DeliveryTest, MailForAPostmasterWithoutAddressWaitsInTheQueue)
{
    // Three values that give no complete address: nothing at all, a name without a domain, and a
    // name whose domain is empty.
    for (const char* postmaster : {"", "Postmaster", "postmaster@"}) {
        SCOPED_TRACE(postmaster);
        m_log.lines.clear();
        m_config.Postmaster = postmaster;
        // The same server serves all three rounds, so its count is compared with the value at the
        // start of the round.
        const std::size_t deliveredBefore = m_smtp.Delivered().size();
        const std::string stray = QueueMail("a@b.de", "x@anders.de", "<stray@b.de>").GetFileName();
        QueueMail("c@d.de", "anna@firma.test", "", "lokal");
        Deliver();
        // Waits for as many conversations as connections have been opened so far, which saves
        // working out the number for each round.
        ASSERT_TRUE(m_smtp.WaitForConversations(m_smtp.Connections()));
        EXPECT_TRUE(Logged(FormatResourceMessage(TextId::NoLocalRecipientsToPostmaster))) << LogText();
        EXPECT_TRUE(Logged(Text(TextId::PostmasterNotAnAddress, postmaster))) << LogText();
        // The mail with a local recipient still went; the other one is kept
        // with its file and nothing claims it was delivered.
        ASSERT_EQ(m_smtp.Delivered().size(), deliveredBefore + 1);
        EXPECT_EQ(DeliveredSubjects().back(), "lokal");
        EXPECT_THAT(QueuedFileNames(), ElementsAre(stray));
        EXPECT_TRUE(Exists(stray));
        // The stray mail has a Message-ID but was not delivered, and the mail that was delivered
        // has none, so there must be no entry. An entry for the stray one would make the next
        // delivery drop it as a duplicate.
        EXPECT_TRUE(m_state.m_sentList.empty());

        // Once a postmaster is configured it gets the mail.
        m_config.Postmaster = "postmaster@firma.test";
        Deliver();
        ASSERT_TRUE(m_smtp.WaitForConversations(m_smtp.Connections()));
        ASSERT_EQ(m_smtp.Delivered().size(), deliveredBefore + 2);
        EXPECT_THAT(m_smtp.Delivered().back().offered, ElementsAre("postmaster@firma.test"));
        EXPECT_TRUE(m_state.m_queue.empty());
        EXPECT_FALSE(Exists(stray));
        // The next round uses the same Message-ID for the same postmaster. With the entry from
        // this round still there, that mail would be dropped as a duplicate.
        m_state.m_sentList.clear();
    }
    EXPECT_EQ(ServerFailures(), "");
}

TEST_F(DeliveryTest, BrokenRecipientFilterIsReportedOnceAndDeliveryGoesOn)
{
    // The start pattern is valid and the end pattern is not, because its group and its bracket are
    // never closed. The broken one must not switch off the other or stop the delivery.
    m_config.Enable_Filter_Recipient_Start = true;
    m_config.Filter_Recipient_Start = "^umleitung-";
    m_config.Enable_Filter_Recipient_End = true;
    m_config.Filter_Recipient_End = "(delivery[";
    QueueMail("a@b.de", "umleitung-anna@firma.test");
    QueueMail("c@d.de", "bob@firma.test");
    Deliver();
    ASSERT_TRUE(m_smtp.WaitForConversations(1));
    const auto delivered = m_smtp.Delivered();
    ASSERT_EQ(delivered.size(), 2u) << LogText();
    // The pattern that compiles still does its work.
    EXPECT_THAT(delivered[0].offered, ElementsAre("anna@firma.test"));
    EXPECT_THAT(delivered[1].offered, ElementsAre("bob@firma.test"));
    // Both mails pass through the filters in one delivery, so a report for each mail would give 2.
    // The search is for the quoted pattern, which leaves the rest of the message text open.
    int reports = 0;
    for (const auto& line : m_log.lines)
        if (line.find("'(delivery['") != std::string::npos)
            ++reports;
    EXPECT_EQ(reports, 1) << LogText();
    EXPECT_FALSE(Logged(FormatResourceMessage(TextId::ExchangeTransferFailed) + "Unknown Error"));
}

TEST_F(DeliveryTest, NoServerConfigured)
{
    // Without a server name the delivery has to fail before it opens a connection. The scripted
    // server is still running and must see none, and the mail waits in the queue.
    m_config.Server.clear();
    QueueMail("a@b.de", "anna@firma.test");
    Deliver();
    EXPECT_TRUE(Logged(FormatResourceMessage(TextId::ExchangeTransferFailed) + FormatResourceMessage(TextId::NoExchangeServerConfigured))) << LogText();
    EXPECT_EQ(m_smtp.Connections(), 0);
    EXPECT_EQ(m_state.m_queue.size(), 1u);
}

// Text 237, naming the port Exchange is configured on.
std::string Unreachable(int port)
{
    return "Konnte Exchange SMTP Server nicht erreichen - überprüfen Sie ob IP port " + std::to_string(port)
           + " von einer Firewall oder einem Antivirusproduct blockiert wird!";
}

TEST_F(DeliveryTest, RefusedConnectionIsReported)
{
    // The port has just been found free, so the connection is refused at once and no server has to
    // be scripted for this part.
    m_config.Port = PickFreeLoopbackPort();
    QueueMail("a@b.de", "anna@firma.test");
    Deliver();
    EXPECT_TRUE(Logged(FormatResourceMessage(TextId::ExchangeTransferFailed) + Unreachable(m_config.Port))) << LogText();
    EXPECT_FALSE(Logged(FormatResourceMessage(TextId::ExchangeTransferFailed)
                        + FormatResourceMessage(TextId::ExchangeSmtpUnreachable)))
        << "not the standard port";
    EXPECT_EQ(m_state.m_queue.size(), 1u);

    // With "Automatic" the other local addresses are tried; when none
    // reaches the server either, the address in use stays.
    m_log.lines.clear();
    m_config.Internal_source_IP = "Automatic";
    m_config.InternalAddressInUse = "127.0.0.1";
    m_config.LocalAddresses = {"Default", "Automatic", "127.0.0.1", "127.0.0.2"};
    Deliver();
    EXPECT_TRUE(Logged(FormatResourceMessage(TextId::ExchangeTransferFailed) + Unreachable(m_config.Port))) << LogText();
    // The other address was tried, and why it did not work is logged.
    EXPECT_TRUE(Logged(Text(TextId::LocalAddressFailed, "127.0.0.2", Text(TextId::NoConnectionTo, "127.0.0.1", m_config.Port))))
        << LogText();
    // A failed search must not change the address in use. Otherwise each outage of the server
    // would move the delivery to another local address.
    EXPECT_EQ(m_state.m_addresses.Internal(m_config), "127.0.0.1");
    EXPECT_EQ(m_state.m_queue.size(), 1u);

    // A working server is reached from the address in use.
    m_log.lines.clear();
    // The mail from the beginning of the test is still queued and goes out now, with Automatic
    // still set and no new mail added.
    m_config.Port = static_cast<int>(m_smtp.Port());
    Deliver();
    EXPECT_TRUE(m_state.m_queue.empty()) << LogText();
    EXPECT_EQ(m_state.m_addresses.Internal(m_config), "127.0.0.1");
}

TEST_F(DeliveryTest, AutomaticModeLeavesALocalAddressThatIsGone)
{
    // 192.0.2.0/24 is reserved for documentation: no machine holds it, so
    // binding to it fails here at once and nothing is ever sent from it.
    m_config.Internal_source_IP = "Automatic";
    m_config.InternalAddressInUse = "192.0.2.7";
    m_config.LocalAddresses = {"Default", "Automatic", "192.0.2.7", "127.0.0.1"};
    QueueMail("a@b.de", "anna@firma.test");
    Deliver();
    EXPECT_TRUE(Logged(FormatResourceMessage(TextId::LocalAddressUnusable, "192.0.2.7", "127.0.0.1"))) << LogText();
    // The address that worked is kept as the one in use, in contrast to the test above, where no
    // other address worked and the old one stayed.
    EXPECT_EQ(m_state.m_addresses.Internal(m_config), "127.0.0.1");
    ASSERT_TRUE(m_smtp.WaitForConversations(m_smtp.Connections()));
    EXPECT_EQ(m_smtp.Delivered().size(), 1u);
    EXPECT_TRUE(m_state.m_queue.empty());
}

TEST_F(DeliveryTest, StartFilterStripsThePrefixBeforeTheAddressReachesTheServer)
{
    // Replaces the local domains, since an address at example.com would otherwise count as
    // foreign.
    m_config.Domains = {"example.com"};
    m_config.Enable_Filter_Recipient_Start = true;
    m_config.Filter_Recipient_Start = "^x-";
    QueueMail("sender@example.org", "X-John@example.com");
    Deliver();
    ASSERT_TRUE(m_smtp.WaitForConversations(1));
    const auto delivered = m_smtp.Delivered();
    ASSERT_EQ(delivered.size(), 1u) << LogText();
    EXPECT_THAT(delivered[0].offered, ElementsAre("john@example.com"));
}

} // namespace
} // namespace kavrin::test
