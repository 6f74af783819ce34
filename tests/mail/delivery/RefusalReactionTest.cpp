// What the delivery does with refused mail: the configured reactions, the
// size refusal, the vanished file, and the moves whose copy cannot be made.
#include "tests/mail/delivery/DeliveryFixture.h"

#include "core/FormatResourceMessage.h"
#include "core/FormatText.h"
#include "mail/delivery/DeliveryConstants.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>

namespace kavrin::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using Reply = ScriptedSmtpServer::Reply;
using Command = ScriptedSmtpServer::Command;

std::string Eml(std::string name)
{
    return name.replace(name.size() - 4, 4, ".eml");
}

// What QueueMail's mail was as fetched, from its stored form: its one line
// that begins with "." without the stuffing dot.
std::string Fetched(std::string stored)
{
    const std::string dotLine = "\r\n..Zeile mit Punkt\r\n";
    const std::size_t at = stored.find(dotLine);
    EXPECT_NE(at, std::string::npos) << stored;
    if (at != std::string::npos)
        stored.erase(at + 2, 1);
    return stored;
}

class RefusalReactionTest : public DeliveryFixture {
protected:
    // Every address beginning with "weg" is unknown; "spam@..." senders are
    // refused for their domain; the end of the data answers by subject.
    void StrictServer()
    {
        m_smtp.SetResponder([](const Command& c) -> std::optional<Reply> {
            if (c.verb == "RCPT" && c.address.rfind("weg", 0) == 0)
                return Reply("550 5.1.1 User unknown\r\n");
            if (c.verb == "RCPT" && c.address == "domain@firma.test")
                return Reply("553 5.1.8 <spam@schlecht.example>... Domain of sender address does not exist\r\n");
            if (c.verb == "." && c.line.find("Subject: gross") != std::string::npos)
                return Reply("552 4.3.1 Message size exceeds fixed maximum message size\r\n");
            if (c.verb == "." && c.line.find("Subject: riesig") != std::string::npos)
                return Reply("552 5.3.4 Message size exceeds fixed maximum message size\r\n");
            if (c.verb == "." && c.line.find("Subject: gesperrt") != std::string::npos)
                return Reply("550 5.7.1 Your IP has been blocked by the administrator\r\n");
            if (c.verb == "." && c.line.find("Subject: werbung") != std::string::npos)
                return Reply("550 5.7.1 Requested action not taken: message refused\r\n");
            return std::nullopt;
        });
    }
};

TEST_F(RefusalReactionTest, NoAcceptedRecipientFollowsReactionOne)
{
    StrictServer();
    for (int reaction = 0; reaction <= 3; ++reaction) {
        SCOPED_TRACE(reaction);
        m_log.lines.clear();
        m_config.React_on_Exchange_Err1 = reaction;
        const int before = m_smtp.Connections();
        const std::size_t deliveredBefore = m_smtp.Delivered().size();
        cMessage& m = QueueMail("a@b.de", "weg1@firma.test, weg2@firma.test");
        const std::string file = m.GetFileName();
        const std::string text = ReadFile(file);
        Deliver();
        ASSERT_TRUE(m_smtp.WaitForConversations(m_smtp.Connections()));
        EXPECT_TRUE(Logged(FormatResourceMessage(TextId::NoRecipientAccepted))) << LogText();
        const auto lines = m_smtp.CommandLines(before);
        // The redirect target is asked in the same transaction: accepted
        // there, the refusals are the recipients' own, and a redirected
        // mail goes to it in that very transaction.
        EXPECT_EQ(lines[4], "RCPT TO: <postmaster@firma.test>");
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "RSET"), reaction == 3 ? 0 : 1);
        const auto delivered = m_smtp.Delivered();
        switch (reaction) {
        case 0:
            EXPECT_TRUE(Logged(FormatResourceMessage(TextId::WillRetryNextCycle)));
            EXPECT_EQ(m_smtp.Connections() - before, 1);
            ASSERT_EQ(m_state.m_queue.size(), 1u);
            EXPECT_TRUE(m_state.m_queue.front()->m_bInTransfer);
            m_state.m_queue.front()->RemoveFile();
            m_app.FreeQueue();
            break;
        case 1:
            EXPECT_TRUE(Logged(FormatResourceMessage(TextId::WillBeDeleted)));
            EXPECT_FALSE(Exists(file));
            EXPECT_TRUE(m_state.m_queue.empty());
            EXPECT_EQ(delivered.size(), deliveredBefore);
            break;
        case 2:
            EXPECT_TRUE(Logged(FormatResourceMessage(TextId::WillMoveToBadmail)));
            EXPECT_EQ(ReadFile("badmail/" + Eml(file)), Fetched(text));
            EXPECT_FALSE(Exists(file));
            // The warning is delivered in the next connection.
            EXPECT_EQ(m_smtp.Connections() - before, 2);
            ASSERT_EQ(delivered.size(), deliveredBefore + 1);
            EXPECT_THAT(delivered.back().offered, ElementsAre("postmaster@firma.test"));
            EXPECT_THAT(delivered.back().data,
                        HasSubstr("Subject: WARNING: Kavrin moved incoming email to BADMAIL folder\r\n"));
            EXPECT_THAT(delivered.back().data, HasSubstr("\r\nYour Exchange server did not accept an incoming email "
                                                         "because of the email recipient.\r\nKavrin moved the email "
                                                         "file " + file + " into the Kavrin\\BADMAIL folder.\r\n"));
            EXPECT_TRUE(m_state.m_queue.empty());
            break;
        case 3:
            EXPECT_TRUE(Logged(FormatResourceMessage(TextId::WillRedirectTo, "postmaster@firma.test")));
            EXPECT_EQ(m_smtp.Connections() - before, 1);
            ASSERT_EQ(delivered.size(), deliveredBefore + 1);
            EXPECT_THAT(delivered.back().offered,
                        ElementsAre("weg1@firma.test", "weg2@firma.test", "postmaster@firma.test"));
            EXPECT_THAT(delivered.back().accepted, ElementsAre("postmaster@firma.test"));
            EXPECT_TRUE(m_state.m_queue.empty());
            break;
        }
    }
    EXPECT_EQ(ServerFailures(), "");
}

TEST_F(RefusalReactionTest, ARefusedRedirectTargetLeavesTheMailWithItsRecipients)
{
    // The reroute target is refused like the recipients: nothing proves
    // that the refusals were theirs, so no reaction applies and the mails
    // wait as they came, cycle after cycle, one line each time.
    StrictServer();
    cMessage& m = QueueMail("a@b.de", "weg1@firma.test");
    m.m_strRerouteTo = "weg-auch@firma.test";
    QueueMail("c@d.de", "weg2@firma.test").m_strRerouteTo = "weg-auch@firma.test";
    const std::string alike = FormatResourceMessage(TextId::AllAddressesRefusedAlike, "550 5.1.1 User unknown");
    for (int cycle = 1; cycle <= 2; ++cycle) {
        Deliver();
        ASSERT_TRUE(m_smtp.WaitForConversations(cycle));
        EXPECT_EQ(m_smtp.Connections(), cycle);
        EXPECT_EQ(CountLogged(alike), 2 * cycle) << LogText();
    }
    EXPECT_FALSE(Logged(FormatResourceMessage(TextId::WillRedirectTo, "weg-auch@firma.test")));
    EXPECT_FALSE(Logged(FormatResourceMessage(TextId::NoRecipientAccepted)));
    ASSERT_EQ(m_state.m_queue.size(), 2u);
    for (const auto& message : m_state.m_queue) {
        EXPECT_TRUE(message->m_strForwardTo.empty());
        EXPECT_TRUE(message->m_bDistribute);
    }
    EXPECT_THAT(m_smtp.Transactions().front().offered, ElementsAre("weg1@firma.test", "weg-auch@firma.test"));
    EXPECT_TRUE(m_smtp.Delivered().empty());
    EXPECT_EQ(ServerFailures(), "");
}

TEST_F(RefusalReactionTest, AServerThatRefusesThePostmasterKeepsItsMailWaiting)
{
    // Exchange refuses the postmaster's address itself, in two lines.
    m_smtp.SetResponder([](const Command& c) -> std::optional<Reply> {
        if (c.verb == "RCPT" && (c.address == "postmaster@firma.test" || c.address.rfind("weg", 0) == 0))
            return Reply("550-5.1.1 RESOLVER.ADR.RecipNotFound;\r\n550 5.1.1 not found\r\n");
        return std::nullopt;
    });
    // No recipient accepted; no local recipient (straight to the
    // postmaster); a mail that goes.
    QueueMail("a@b.de", "weg@firma.test", "", "unbekannt");
    QueueMail("a@b.de", "x@anders.de", "", "fremd");
    QueueMail("a@b.de", "anna@firma.test", "", "gut");
    Deliver();
    ASSERT_TRUE(m_smtp.WaitForConversations(m_smtp.Connections()));
    EXPECT_EQ(m_smtp.Connections(), 1) << LogText();
    EXPECT_THAT(DeliveredSubjects(), ElementsAre("gut"));
    EXPECT_FALSE(Logged(FormatResourceMessage(TextId::WillRedirectTo, "postmaster@firma.test"))) << LogText();
    // The reply as the server sent it, on one line.
    EXPECT_EQ(CountLogged(FormatResourceMessage(TextId::AllAddressesRefusedAlike,
                                                "550-5.1.1 RESOLVER.ADR.RecipNotFound;\\r\\n550 5.1.1 not found")),
              2)
        << LogText();
    ASSERT_EQ(m_state.m_queue.size(), 2u);
    for (const auto& message : m_state.m_queue) {
        EXPECT_TRUE(Exists(message->GetFileName()));
        EXPECT_TRUE(message->m_bInTransfer);
    }

    // Once Exchange knows its addresses again, each goes where it was
    // meant to: the first to its own recipient, the other to the postmaster.
    m_smtp.SetResponder({});
    Deliver();
    ASSERT_TRUE(m_smtp.WaitForConversations(2));
    EXPECT_THAT(DeliveredSubjects(), ElementsAre("gut", "unbekannt", "fremd"));
    EXPECT_THAT(m_smtp.Delivered()[1].accepted, ElementsAre("weg@firma.test"));
    EXPECT_THAT(m_smtp.Delivered()[2].accepted, ElementsAre("postmaster@firma.test"));
    EXPECT_TRUE(m_state.m_queue.empty());
    EXPECT_EQ(ServerFailures(), "");
}

TEST_F(RefusalReactionTest, RefusedSenderDomainGetsOneReactionAndTheNextMailANewTransaction)
{
    StrictServer();
    m_config.React_on_Exchange_Err2 = 2;
    cMessage& refused = QueueMail("spam@schlecht.example", "domain@firma.test, anna@firma.test");
    const std::string file = refused.GetFileName();
    QueueMail("ok@b.de", "anna@firma.test", "", "zweite");
    Deliver();
    ASSERT_TRUE(m_smtp.WaitForConversations(1));
    EXPECT_EQ(ServerFailures(), "");
    EXPECT_EQ(CountLogged(FormatResourceMessage(TextId::WillMoveToBadmail)), 1) << LogText();
    EXPECT_FALSE(Logged(FormatResourceMessage(TextId::NoRecipientAccepted)));
    EXPECT_TRUE(Exists("badmail/" + Eml(file)));
    auto lines = m_smtp.CommandLines(0);
    lines.resize(std::min<std::size_t>(lines.size(), 8));
    EXPECT_THAT(lines,
                ElementsAre(std::string("HELO ") + delivery::kHeloDomain, "MAIL FROM: <spam@schlecht.example>",
                            "RCPT TO: <domain@firma.test>", "RSET", "MAIL FROM: <ok@b.de>",
                            "RCPT TO: <anna@firma.test>", "DATA", "MAIL FROM: <postmaster@firma.test>"));
    // The second mail, then the one warning, reached in the same walk.
    EXPECT_THAT(DeliveredSubjects(), ElementsAre("zweite", "WARNING: Kavrin moved incoming email to BADMAIL folder"));
    EXPECT_THAT(m_smtp.Delivered()[1].data, HasSubstr("because of the email recipient."));
    EXPECT_TRUE(m_state.m_queue.empty());
}

TEST_F(RefusalReactionTest, RefusedSenderDomainWithRetryLeavesTheMailQueued)
{
    StrictServer();
    m_config.React_on_Exchange_Err2 = 0;
    QueueMail("spam@schlecht.example", "domain@firma.test, weg@firma.test");
    QueueMail("ok@b.de", "anna@firma.test");
    Deliver();
    ASSERT_TRUE(m_smtp.WaitForConversations(1));
    EXPECT_EQ(ServerFailures(), "");
    EXPECT_EQ(CountLogged(FormatResourceMessage(TextId::WillRetryNextCycle)), 1) << LogText();
    EXPECT_EQ(m_smtp.Delivered().size(), 1u);
    ASSERT_EQ(m_state.m_queue.size(), 1u);
    EXPECT_EQ(m_state.m_queue.front()->m_strFrom.find("spam@schlecht.example"), 0u);
}

TEST_F(RefusalReactionTest, MailWithoutSenderFollowsReactionThree)
{
    for (int reaction = 0; reaction <= 2; ++reaction) {
        SCOPED_TRACE(reaction);
        m_log.lines.clear();
        m_config.React_on_Exchange_Err3 = reaction;
        const std::size_t deliveredBefore = m_smtp.Delivered().size();
        const std::string file = Queue("From: Unbekannt\nTo: anna@firma.test\nSubject: ohne\n\nText\n").GetFileName();
        Deliver();
        ASSERT_TRUE(m_smtp.WaitForConversations(m_smtp.Connections()));
        EXPECT_TRUE(Logged(FormatResourceMessage(TextId::MailWithoutSender))) << LogText();
        const auto delivered = m_smtp.Delivered();
        EXPECT_TRUE(m_state.m_queue.empty());
        EXPECT_FALSE(Exists(file));
        if (reaction == 0) {
            EXPECT_TRUE(Logged(std::string("-> Absender \"") + delivery::kPlaceholderSender + "\" eingesetzt."));
            ASSERT_EQ(delivered.size(), deliveredBefore + 1);
            EXPECT_EQ(delivered.back().mailFrom, delivery::kPlaceholderSender);
        } else if (reaction == 1) {
            EXPECT_TRUE(Logged(FormatResourceMessage(TextId::WillBeDeleted)));
            EXPECT_EQ(delivered.size(), deliveredBefore);
        } else {
            EXPECT_TRUE(Exists("badmail/" + Eml(file)));
            ASSERT_EQ(delivered.size(), deliveredBefore + 1);
            EXPECT_THAT(delivered.back().data, HasSubstr("because it specified no recipient."));
        }
    }
}

TEST_F(RefusalReactionTest, SizeRefusalMovesToTooLargeAndCountsAsDelivered)
{
    StrictServer();
    cMessage& m = QueueMail("a@b.de", "anna@firma.test", "<gross@b.de>", "gross");
    const std::string file = m.GetFileName();
    const std::string text = ReadFile(file);
    Deliver();
    ASSERT_TRUE(m_smtp.WaitForConversations(1));
    EXPECT_EQ(ReadFile("toolarge/" + Eml(file)), Fetched(text));
    EXPECT_TRUE(Logged(FormatResourceMessage(TextId::MessageTooLongStored, m_config.ProgramFolder + "toolarge/" + Eml(file)))) << LogText();
    EXPECT_FALSE(Exists(file));
    ASSERT_EQ(m_state.m_sentList.size(), 1u);
    EXPECT_EQ(m_state.m_sentList.front().m_strRecipient, "anna@firma.test");
    EXPECT_THAT(ReadFile("mailstats.csv"), HasSubstr("anna@firma.test"));
    // The warning was appended while the last message was handled, and the
    // size refusal asks for no further connection: it waits for the next
    // cycle, addressed through its To line.
    ASSERT_EQ(m_state.m_queue.size(), 1u);
    EXPECT_TRUE(m_state.m_queue.front()->m_bDistribute);
    Deliver();
    ASSERT_TRUE(m_smtp.WaitForConversations(2));
    ASSERT_EQ(m_smtp.Delivered().size(), 1u);
    EXPECT_THAT(m_smtp.Delivered()[0].data,
                HasSubstr("Your SMTP server did not accept an incoming email because of its size.\r\n"
                          "Kavrin moved the email file " + file + " into the Kavrin\\TOOLARGE folder.\r\n"));
}

TEST_F(RefusalReactionTest, AMailMovedAsideIsSavedAsItWasFetched)
{
    // Lines that begin with "." (stored with a second one), one of them
    // behind a line longer than any read of the file.
    const std::string lines[] = {"From: a@b.de", "To: anna@firma.test", "Subject: gross", "", ".", "..", ".Zeile",
                                 "...drei", "mitten . drin", std::string(200000, 'x'), ".nach der langen Zeile",
                                 "Ende"};
    std::string text;    // as Queue takes it
    std::string fetched; // as the mailbox sent it
    for (const std::string& line : lines) {
        text += line + "\n";
        fetched += line + "\r\n";
    }
    struct Case {
        const char* subject; // what the scripted server answers the data with
        const char* folder;
    };
    const Case cases[] = {{"gross", "toolarge"}, {"werbung", "badmail"}};
    StrictServer();
    m_config.React_on_Exchange_Err2 = 2;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        std::string mail = fetched;
        mail.replace(mail.find("gross"), 5, c.subject);
        std::string queued = text;
        queued.replace(queued.find("gross"), 5, c.subject);
        const std::string file = Queue(queued).GetFileName();
        ASSERT_NE(ReadFile(file), mail) << "the stored form differs from the mail";
        Deliver();
        ASSERT_TRUE(m_smtp.WaitForConversations(m_smtp.Connections()));
        EXPECT_EQ(ReadFile(std::string(c.folder) + "/" + Eml(file)), mail);
        EXPECT_FALSE(Exists(file));
        // Nothing but the copy is left in the folder.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(c.folder), {}), 1);
    }
}

TEST_F(RefusalReactionTest, SizeRefusalWithoutCopyKeepsTheMailAndSaysSo)
{
    StrictServer();
    cMessage& m = QueueMail("a@b.de", "anna@firma.test", "<gross@b.de>", "gross");
    const std::string file = m.GetFileName();
    std::filesystem::create_directory("toolarge");
    std::ofstream("toolarge/" + Eml(file)) << "an older mail of the same name";
    Deliver();
    ASSERT_TRUE(m_smtp.WaitForConversations(1));
    EXPECT_EQ(ReadFile("toolarge/" + Eml(file)), "an older mail of the same name");
    EXPECT_TRUE(Exists(file));
    EXPECT_TRUE(m_state.m_sentList.empty());
    EXPECT_FALSE(Exists("mailstats.csv"));
    EXPECT_TRUE(Logged(FormatResourceMessage(TextId::MessageCopyFailedLog, m_config.ProgramFolder + "toolarge/" + Eml(file),
                                             FormatResourceMessage(TextId::CopyNameTaken))))
        << LogText();
    EXPECT_FALSE(Logged(FormatResourceMessage(TextId::MessageTooLongStored, m_config.ProgramFolder + "toolarge/" + Eml(file))));
    ASSERT_EQ(m_state.m_queue.size(), 2u);
    EXPECT_EQ(m_state.m_queue.front()->GetFileName(), file);
    const std::string warning = ReadFile(m_state.m_queue.back()->GetFileName());
    EXPECT_THAT(warning, HasSubstr("Subject: WARNING: Kavrin could not move incoming email to TOOLARGE folder"));
    EXPECT_THAT(warning, HasSubstr("The email stays in the Kavrin queue"));
    EXPECT_THAT(warning, Not(HasSubstr("Kavrin moved the email file")));
}

TEST_F(RefusalReactionTest, BadmailWithoutCopyKeepsTheMailAndSaysSo)
{
    StrictServer();
    m_config.React_on_Exchange_Err1 = 2;
    std::ofstream("badmail") << "a file where the folder should be";
    const std::string file = QueueMail("a@b.de", "weg@firma.test").GetFileName();
    Deliver();
    ASSERT_TRUE(m_smtp.WaitForConversations(1));
    EXPECT_TRUE(Exists(file));
    EXPECT_EQ(m_smtp.Connections(), 1);
    ASSERT_EQ(m_state.m_queue.size(), 2u);
    EXPECT_EQ(m_state.m_queue.front()->GetFileName(), file);
    const cMessage& warning = *m_state.m_queue.back();
    EXPECT_FALSE(warning.m_bDistribute);
    EXPECT_EQ(warning.m_strForwardTo, "postmaster@firma.test");
    EXPECT_THAT(ReadFile(warning.GetFileName()),
                HasSubstr("Kavrin could not store the email file " + file + " in the Kavrin\\BADMAIL folder"));
}

TEST_F(RefusalReactionTest, BlockedMailWithRetryWaitsWhileTheOthersFollow)
{
    StrictServer();
    m_config.React_on_Exchange_Err2 = 0;
    const std::string first = QueueMail("a@b.de", "anna@firma.test").GetFileName();
    const std::string blocked = QueueMail("a@b.de", "anna@firma.test", "", "gesperrt").GetFileName();
    const std::string third = QueueMail("a@b.de", "anna@firma.test").GetFileName();
    Deliver();
    ASSERT_TRUE(m_smtp.WaitForConversations(1));
    const std::string reply = "550 5.7.1 Your IP has been blocked by the administrator";
    const int at59 = LogIndex(FormatResourceMessage(TextId::ExchangeEndOfDataRejected, reply));
    const int at248 = LogIndex(FormatResourceMessage(TextId::WillRetryNextCycle));
    const int atFail = LogIndex(FormatResourceMessage(TextId::ExchangeTransferFailed) + FormatResourceMessage(TextId::ExchangeEndOfDataRejected, reply));
    EXPECT_TRUE(at59 >= 0 && at59 < at248 && at248 < atFail) << LogText();
    EXPECT_EQ(m_smtp.Connections(), 1);
    EXPECT_FALSE(Exists(first));
    EXPECT_FALSE(Exists(third)) << "the mail behind the refused one is not held back";
    EXPECT_THAT(QueuedFileNames(), ElementsAre(blocked));
    EXPECT_EQ(ServerFailures(), "");
}

TEST_F(RefusalReactionTest, ExchangesOwnSizeRefusalMovesToTooLargeAndTheNextMailFollows)
{
    StrictServer();
    const std::string file = QueueMail("a@b.de", "anna@firma.test", "<riesig@b.de>", "riesig").GetFileName();
    const std::string text = ReadFile(file);
    QueueMail("a@b.de", "anna@firma.test", "", "danach");
    Deliver();
    ASSERT_TRUE(m_smtp.WaitForConversations(1));
    EXPECT_EQ(ReadFile("toolarge/" + Eml(file)), Fetched(text));
    EXPECT_TRUE(Logged(FormatResourceMessage(TextId::MessageTooLongStored, m_config.ProgramFolder + "toolarge/" + Eml(file)))) << LogText();
    EXPECT_FALSE(Exists(file));
    // The warning, appended while an earlier mail was handled, follows in
    // the same connection.
    EXPECT_THAT(DeliveredSubjects(),
                ElementsAre("danach", "WARNING: Kavrin moved large incoming email to TOOLARGE folder"));
    EXPECT_EQ(m_smtp.Connections(), 1);
    EXPECT_TRUE(m_state.m_queue.empty());
}

TEST_F(RefusalReactionTest, RefusedContentMovedToBadmailLetsTheOthersFollow)
{
    StrictServer();
    m_config.React_on_Exchange_Err2 = 2;
    const std::string spam = QueueMail("a@b.de", "anna@firma.test", "", "werbung").GetFileName();
    QueueMail("a@b.de", "anna@firma.test", "", "danach");
    Deliver();
    ASSERT_TRUE(m_smtp.WaitForConversations(1));
    EXPECT_EQ(m_smtp.Connections(), 1) << "the refusal does not end the connection";
    EXPECT_TRUE(Exists("badmail/" + Eml(spam)));
    EXPECT_FALSE(Exists(spam));
    EXPECT_TRUE(m_state.m_queue.empty()) << LogText();
    EXPECT_THAT(DeliveredSubjects(), ElementsAre("danach", "WARNING: Kavrin moved incoming email to BADMAIL folder"));
    EXPECT_THAT(m_smtp.Delivered()[1].data, HasSubstr("because it is judged to be spam."));
}

TEST_F(RefusalReactionTest, APermanentRefusalOfTheDataInOtherWordsIsRefusedContent)
{
    // exim, postfix and Exchange refusals no row of the table knows: the
    // reaction to refused content, with the server's words in the warning.
    const char* refusals[] = {"550 Administrative prohibition", "550 5.7.1 message content rejected",
                              "554 5.6.0 Content conversion not allowed", "550-Policy says no\r\n550 really not"};
    for (const char* refusal : refusals) {
        SCOPED_TRACE(refusal);
        m_log.lines.clear();
        ScriptedSmtpServer server({}, [refusal](const Command& c) -> std::optional<Reply> {
            if (c.verb == "." && c.line.find("Subject: abgelehnt") != std::string::npos)
                return Reply(std::string(refusal) + "\r\n");
            return std::nullopt;
        });
        m_config.Port = static_cast<int>(server.Port());
        std::string logged = refusal;
        if (const auto lf = logged.find("\r\n"); lf != std::string::npos)
            logged.replace(lf, 2, " ");
        const std::string file = QueueMail("a@b.de", "anna@firma.test", "<nein@b.de>", "abgelehnt").GetFileName();
        QueueMail("a@b.de", "anna@firma.test", "", "danach");
        Deliver();
        ASSERT_TRUE(server.WaitForConversations(server.Connections()));
        EXPECT_EQ(server.Connections(), 1);
        EXPECT_TRUE(Logged(FormatResourceMessage(TextId::ExchangeEndOfDataRejected, logged))) << LogText();
        EXPECT_TRUE(Logged(FormatResourceMessage(TextId::WillMoveToBadmail)));
        EXPECT_TRUE(Exists("badmail/" + Eml(file)));
        EXPECT_FALSE(Exists(file));
        EXPECT_TRUE(m_state.m_queue.empty()) << LogText();
        EXPECT_THAT(DeliveredSubjects(server), ElementsAre("danach", "WARNING: Kavrin moved incoming email to BADMAIL folder"));
        EXPECT_THAT(server.Delivered()[1].data,
                    HasSubstr("\r\nYour Exchange server did not accept an incoming email and answered: " + logged
                              + "\r\nKavrin moved the email file " + file + " into the Kavrin\\BADMAIL folder.\r\n"));
        // Not delivered: nobody is recorded for it.
        EXPECT_TRUE(m_state.m_sentList.empty());
        EXPECT_TRUE(server.Failures().empty()) << server.Failures().front();
    }

    // A transient refusal still makes the mail wait, untouched.
    m_log.lines.clear();
    ScriptedSmtpServer server({}, [](const Command& c) -> std::optional<Reply> {
        if (c.verb == ".")
            return Reply("451 4.3.0 Administrative prohibition for now\r\n");
        return std::nullopt;
    });
    m_config.Port = static_cast<int>(server.Port());
    const std::string file = QueueMail("a@b.de", "anna@firma.test", "", "spaeter").GetFileName();
    Deliver();
    ASSERT_TRUE(server.WaitForConversations(1));
    EXPECT_EQ(QueuedFileNames(), std::vector<std::string>{file});
    EXPECT_FALSE(Logged(FormatResourceMessage(TextId::WillMoveToBadmail))) << LogText();
    EXPECT_FALSE(Exists("badmail/" + Eml(file)));
}

TEST_F(RefusalReactionTest, AWarningQuotesALongRefusalInOneMailLine)
{
    const std::string refusal = "550 " + std::string(3000, 'x');
    m_smtp.SetResponder([&refusal](const Command& c) -> std::optional<Reply> {
        if (c.verb == "." && c.line.find("Subject: lang") != std::string::npos)
            return Reply(refusal + "\r\n");
        return std::nullopt;
    });
    QueueMail("a@b.de", "anna@firma.test", "", "lang");
    Deliver();
    ASSERT_TRUE(m_smtp.WaitForConversations(m_smtp.Connections()));
    ASSERT_EQ(m_smtp.Delivered().size(), 1u) << LogText();
    const std::string data = m_smtp.Delivered()[0].data;
    const auto at = data.find("answered: 550 x");
    ASSERT_NE(at, std::string::npos) << data;
    const std::size_t end = data.find("\r\n", at);
    EXPECT_LT(end - data.rfind("\r\n", at), 998u);
}

TEST_F(RefusalReactionTest, VanishedFileIsReplacedByAWarningInItsPlace)
{
    const std::string gone = QueueMail("a@b.de", "anna@firma.test").GetFileName();
    QueueMail("a@b.de", "anna@firma.test", "", "danach");
    std::filesystem::remove(gone);
    Deliver();
    ASSERT_TRUE(m_smtp.WaitForConversations(1));
    EXPECT_TRUE(Logged(FormatResourceMessage(TextId::ExchangeTransferFailed) + FormatResourceMessage(TextId::MessageFileOpenFailed, gone))) << LogText();
    EXPECT_EQ(m_smtp.Connections(), 1);
    EXPECT_THAT(DeliveredSubjects(), ElementsAre("WARNING: Kavrin detected missing Message file", "danach"));
    EXPECT_THAT(m_smtp.Delivered()[0].offered, ElementsAre("postmaster@firma.test"));
    EXPECT_THAT(m_smtp.Delivered()[0].data,
                HasSubstr("While downloading an email to the message file " + gone + "\r\n"));
    EXPECT_TRUE(m_state.m_queue.empty());
}

TEST_F(RefusalReactionTest, SenderRefusedAfterTheDataIsRecordedAndDropped)
{
    m_smtp.SetResponder([](const Command& c) -> std::optional<Reply> {
        if (c.verb == ".")
            return Reply("554 5.1.0 Sender denied\r\n");
        return std::nullopt;
    });
    const std::string file = QueueMail("a@b.de", "anna@firma.test", "<weg@b.de>").GetFileName();
    Deliver();
    ASSERT_TRUE(m_smtp.WaitForConversations(1));
    EXPECT_TRUE(Logged(FormatResourceMessage(TextId::SenderRejectedMailDiscarded))) << LogText();
    EXPECT_FALSE(Exists(file));
    EXPECT_TRUE(m_state.m_queue.empty());
    EXPECT_EQ(m_state.m_sentList.size(), 1u);
}

TEST_F(RefusalReactionTest, AServerRefusingEveryContentCostsOneWarningPerMailAndTheCycleEnds)
{
    // A content filter that refuses every mail, the postmaster's warnings
    // too: each refused mail goes to BADMAIL with one warning, and a
    // refused warning is dropped with one line, never warned about.
    m_config.React_on_Exchange_Err2 = 2;
    const std::string refusal = "554 5.7.1 Message content rejected";
    m_smtp.SetResponder([&](const Command& c) -> std::optional<Reply> {
        if (c.verb == ".")
            return Reply(refusal + "\r\n");
        return std::nullopt;
    });
    const std::string first = QueueMail("a@b.de", "anna@firma.test", "", "eins").GetFileName();
    const std::string second = QueueMail("c@d.de", "bob@firma.test", "", "zwei").GetFileName();
    Deliver();
    ASSERT_TRUE(m_smtp.WaitForConversations(m_smtp.Connections()));
    EXPECT_LE(m_smtp.Connections(), 2);
    std::vector<std::string> moved;
    for (const auto& entry : std::filesystem::directory_iterator("badmail"))
        moved.push_back(entry.path().filename().string());
    std::sort(moved.begin(), moved.end());
    EXPECT_THAT(moved, ElementsAre(Eml(first), Eml(second)));
    int warnings = 0;
    for (const auto& t : m_smtp.Transactions())
        warnings += t.data.find("Subject: WARNING:") != std::string::npos ? 1 : 0;
    EXPECT_EQ(warnings, 2);
    EXPECT_EQ(m_smtp.Transactions().size(), 4u);
    int dropped = 0;
    for (const auto& line : m_log.lines)
        dropped += line.find(FormatResourceMessage(TextId::RefusedWarningDropped, "", "").substr(0, 9)) == 0
                       && line.find(refusal) != std::string::npos;
    EXPECT_EQ(dropped, 2) << LogText();
    EXPECT_TRUE(m_state.m_queue.empty());
    EXPECT_TRUE(MessageFilesOnDisk().empty());
    EXPECT_EQ(ServerFailures(), "");
}

} // namespace
} // namespace kavrin::test
