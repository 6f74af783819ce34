// What a refusal of RCPT TO does to a mail, by what it refuses, against a
// scripted Exchange: who received the mail, what stayed queued, and what
// the statistics list. Only a refusal about the address is the recipient's;
// the recipient limit sends the rest in a following transaction; a refusal
// of the client, the sender or the dialogue keeps the mail waiting whole.
#include "tests/mail/delivery/DeliveryFixture.h"

#include "core/FormatResourceMessage.h"
#include "mail/delivery/DeliveryConstants.h"

#include <gmock/gmock.h>

#include <map>
#include <mutex>

namespace kavrin::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;
using Reply = ScriptedSmtpServer::Reply;
using Command = ScriptedSmtpServer::Command;

class RecipientRefusalTest : public DeliveryFixture {
protected:
    // The "to" field of every row of mailstats.csv, in order.
    [[nodiscard]] static std::vector<std::string> StatsRecipients()
    {
        std::vector<std::string> recipients;
        if (!Exists("mailstats.csv"))
            return recipients;
        const std::string text = ReadFile("mailstats.csv");
        std::size_t at = text.find("\r\n"); // past the header
        while (at != std::string::npos && at + 2 < text.size()) {
            const std::size_t begin = at + 2;
            at = text.find("\r\n", begin);
            const std::string row = text.substr(begin, at - begin);
            // The third quoted field: time, from, to (the tests' texts
            // hold no quotes of their own).
            std::size_t quote = 0;
            for (int n = 0; n < 4 && quote != std::string::npos; ++n)
                quote = row.find('"', n == 0 ? 0 : quote + 1);
            const std::size_t open = row.find('"', quote + 1);
            const std::size_t close = row.find('"', open + 1);
            const std::string field = row.substr(open + 1, close - open - 1);
            recipients.push_back(field);
        }
        return recipients;
    }

    // Everyone who got the mail, over all transactions.
    [[nodiscard]] static std::vector<std::string> Receivers(const ScriptedSmtpServer& server)
    {
        std::vector<std::string> all;
        for (const auto& t : server.Delivered())
            all.insert(all.end(), t.accepted.begin(), t.accepted.end());
        return all;
    }

    // Back to an empty queue, statistics and sent list for the next case.
    void Reset()
    {
        for (const auto& message : m_state.m_queue)
            message->RemoveFile();
        m_app.FreeQueue();
        m_state.m_sentList.clear();
        std::filesystem::remove("mailstats.csv");
        m_log.lines.clear();
    }
};

// A server with a recipient limit: every RCPT of a transaction beyond
// `limit` is answered with `reply`; each in `refused` always is.
ScriptedSmtpServer::Responder Refusing(std::string reply, std::vector<std::string> refused, int limit)
{
    auto counts = std::make_shared<std::pair<std::mutex, std::map<int, int>>>();
    return [=](const Command& c) -> std::optional<Reply> {
        if (c.verb != "RCPT")
            return std::nullopt;
        for (const auto& address : refused)
            if (c.address == address)
                return Reply(reply + "\r\n");
        if (limit < 0)
            return std::nullopt;
        const std::lock_guard<std::mutex> lock(counts->first);
        if (++counts->second[c.transaction] > limit)
            return Reply(reply + "\r\n");
        return std::nullopt;
    };
}

enum class Refuses { Address, Limit, Other };

struct Case {
    const char* reply;
    Refuses what;
};

const Case kCases[] = {
    // The address: a table row, the stock texts of exim and OpenSMTPD, and
    // enhanced statuses of the address and the mailbox.
    {"550 5.1.1 User unknown", Refuses::Address},
    {"550 Unrouteable address", Refuses::Address},
    {"550 Invalid recipient: <weg@firma.test>", Refuses::Address},
    {"551 User not local; please try <x@anders.de>", Refuses::Address},
    {"553 sorry, that domain isn't in my list of allowed rcpthosts", Refuses::Address},
    {"550 5.1.2 Host unknown", Refuses::Address},
    {"552 5.2.2 Mailbox full", Refuses::Address},
    // The recipient limit, as exim4, OpenSMTPD, postfix and older servers
    // answer it.
    {"452 4.5.3 Too many recipients", Refuses::Limit},
    {"452 Too many recipients", Refuses::Limit},
    {"552 Too many recipients", Refuses::Limit},
    {"552 5.5.3 Too many recipients", Refuses::Limit},
    // The client, the sender, a policy, the dialogue.
    {"550 5.7.1 Recipient not authorized", Refuses::Other},
    {"554 5.7.1 <unknown[10.0.0.5]>: Client host rejected: Access denied", Refuses::Other},
    {"550 5.7.1 <a@b.de>: Sender address rejected: Access denied", Refuses::Other},
    {"554 5.7.1 Service unavailable; Client host [10.0.0.5] blocked using zen.spamhaus.org", Refuses::Other},
    {"550 5.7.1 Client does not have permissions to send as this sender", Refuses::Other},
    {"550 5.3.0 Local configuration error", Refuses::Other},
    {"550 5.4.1 Recipient address rejected: Access denied", Refuses::Other},
    {"554 Transaction failed", Refuses::Other},
    {"530 5.7.0 Authentication required", Refuses::Other},
    {"503 5.5.1 Bad sequence of commands", Refuses::Other},
};

const std::string kFailed57Prefix = FormatResourceMessage(TextId::ExchangeTransferFailed);

TEST_F(RecipientRefusalTest, BesideAnAcceptedRecipient)
{
    // "da" is offered first and accepted; "weg" is refused (or, with the
    // limit, is the one past it).
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.reply);
        Reset();
        ScriptedSmtpServer server({}, c.what == Refuses::Limit ? Refusing(c.reply, {}, 1)
                                                                : Refusing(c.reply, {"weg@firma.test"}, -1));
        m_config.Port = static_cast<int>(server.Port());
        const std::string file = QueueMail("a@b.de", "da@firma.test, weg@firma.test", "<zwei@b.de>").GetFileName();
        Deliver();
        ASSERT_TRUE(server.WaitForConversations(server.Connections()));
        EXPECT_EQ(server.Connections(), 1);
        EXPECT_TRUE(server.Failures().empty()) << server.Failures().front();
        EXPECT_FALSE(Logged(FormatResourceMessage(TextId::NoRecipientAccepted))) << LogText();
        const std::string failed = kFailed57Prefix + FormatResourceMessage(TextId::ExchangeRecipientRejected, c.reply);
        switch (c.what) {
        case Refuses::Address:
            EXPECT_THAT(Receivers(server), ElementsAre("da@firma.test"));
            EXPECT_TRUE(Logged(FormatResourceMessage(TextId::RecipientUnknown, "weg@firma.test", c.reply)))
                << LogText();
            EXPECT_TRUE(m_state.m_queue.empty());
            EXPECT_FALSE(Exists(file));
            // Both handled addresses are listed, as for the table's rows.
            EXPECT_THAT(StatsRecipients(), ElementsAre("da@firma.test", "weg@firma.test"));
            break;
        case Refuses::Limit:
            // The one past the limit gets it in a following transaction.
            ASSERT_EQ(server.Delivered().size(), 2u) << LogText();
            EXPECT_THAT(server.Delivered()[0].accepted, ElementsAre("da@firma.test"));
            EXPECT_THAT(server.Delivered()[1].accepted, ElementsAre("weg@firma.test"));
            EXPECT_TRUE(Logged(FormatResourceMessage(TextId::RecipientOverLimit, "weg@firma.test", c.reply)))
                << LogText();
            EXPECT_FALSE(Logged(failed));
            EXPECT_TRUE(m_state.m_queue.empty());
            EXPECT_FALSE(Exists(file));
            EXPECT_THAT(StatsRecipients(), ElementsAre("da@firma.test", "weg@firma.test"));
            EXPECT_EQ(m_state.m_sentList.size(), 2u);
            break;
        case Refuses::Other:
            // Nobody gets it, the accepted one neither: the mail waits whole.
            EXPECT_THAT(Receivers(server), IsEmpty());
            EXPECT_TRUE(Logged(failed)) << LogText();
            EXPECT_FALSE(Logged(FormatResourceMessage(TextId::RecipientUnknown, "weg@firma.test", c.reply)));
            EXPECT_EQ(QueuedFileNames(), std::vector<std::string>{file});
            EXPECT_TRUE(Exists(file));
            EXPECT_THAT(StatsRecipients(), IsEmpty());
            EXPECT_TRUE(m_state.m_sentList.empty());
            break;
        }
    }
}

TEST_F(RecipientRefusalTest, AsTheOnlyRecipient)
{
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.reply);
        Reset();
        // The limit refuses even the first recipient of a transaction.
        ScriptedSmtpServer server({}, c.what == Refuses::Limit ? Refusing(c.reply, {}, 0)
                                                                : Refusing(c.reply, {"weg@firma.test"}, -1));
        m_config.Port = static_cast<int>(server.Port());
        const std::string file = QueueMail("a@b.de", "weg@firma.test").GetFileName();
        Deliver();
        ASSERT_TRUE(server.WaitForConversations(server.Connections()));
        EXPECT_TRUE(server.Failures().empty()) << server.Failures().front();
        const std::string redirected = FormatResourceMessage(TextId::WillRedirectTo, "postmaster@firma.test");
        if (c.what == Refuses::Address) {
            // No recipient accepted: by default redirected to the postmaster.
            EXPECT_TRUE(Logged(FormatResourceMessage(TextId::NoRecipientAccepted))) << LogText();
            EXPECT_TRUE(Logged(redirected));
            EXPECT_THAT(Receivers(server), ElementsAre("postmaster@firma.test"));
            EXPECT_TRUE(m_state.m_queue.empty());
            EXPECT_THAT(StatsRecipients(), ElementsAre("postmaster@firma.test"));
            continue;
        }
        // Neither the limit nor a refusal of something else is the
        // recipient's: the mail waits as it is, nothing redirected.
        EXPECT_EQ(server.Connections(), 1);
        EXPECT_THAT(Receivers(server), IsEmpty());
        EXPECT_TRUE(Logged(kFailed57Prefix + FormatResourceMessage(TextId::ExchangeRecipientRejected, c.reply)))
            << LogText();
        EXPECT_FALSE(Logged(FormatResourceMessage(TextId::NoRecipientAccepted)));
        EXPECT_FALSE(Logged(redirected));
        ASSERT_EQ(QueuedFileNames(), std::vector<std::string>{file});
        EXPECT_TRUE(m_state.m_queue.front()->m_bDistribute);
        EXPECT_TRUE(m_state.m_queue.front()->m_strForwardTo.empty());
        EXPECT_THAT(StatsRecipients(), IsEmpty());
    }
}

TEST_F(RecipientRefusalTest, AMailForMoreThanTheLimitReachesEveryoneInOneConnection)
{
    // Postfix with a limit of 2, and seven recipients, one of them unknown.
    const std::vector<std::string> seven = {"r1@firma.test", "r2@firma.test", "r3@firma.test", "weg@firma.test",
                                            "r5@firma.test", "r6@firma.test", "r7@firma.test"};
    m_smtp.SetResponder([inner = Refusing("452 4.5.3 Error: too many recipients", {}, 2)](
                            const Command& c) -> std::optional<Reply> {
        if (c.verb == "RCPT" && c.address == "weg@firma.test")
            return Reply("550 5.1.1 <weg@firma.test>: Recipient address rejected: User unknown\r\n");
        return inner(c);
    });
    std::string to;
    for (const auto& address : seven)
        to += (to.empty() ? "" : ", ") + address;
    const std::string file = QueueMail("a@b.de", to, "<viele@b.de>").GetFileName();
    QueueMail("c@d.de", "r1@firma.test", "", "danach");
    Deliver();
    ASSERT_TRUE(m_smtp.WaitForConversations(1));
    EXPECT_EQ(m_smtp.Connections(), 1);
    EXPECT_EQ(ServerFailures(), "");
    std::vector<std::string> received = Receivers(m_smtp);
    received.pop_back(); // the mail behind it
    std::vector<std::string> known = seven;
    known.erase(known.begin() + 3);
    EXPECT_THAT(received, UnorderedElementsAreArray(known)) << LogText();
    EXPECT_EQ(received.size(), known.size()) << "nobody twice";
    EXPECT_EQ(DeliveredSubjects().back(), "danach");
    EXPECT_TRUE(m_state.m_queue.empty());
    EXPECT_FALSE(Exists(file));
    std::vector<std::string> listed = StatsRecipients();
    listed.pop_back();
    EXPECT_THAT(listed, UnorderedElementsAreArray(seven));
    EXPECT_EQ(listed.size(), seven.size());
}

TEST_F(RecipientRefusalTest, TheRestWaitsWhenTheConnectionFailsAfterTheFirstTransaction)
{
    // Limit 1; the server drops the connection at the data of the second
    // transaction: the first recipient has the mail, and only the second
    // gets it later, after a restart too. The mail has no Message-ID: only
    // the queue's own record can tell who has it.
    auto limit = Refusing("452 4.5.3 Too many recipients", {}, 1);
    m_smtp.SetResponder([limit](const Command& c) -> std::optional<Reply> {
        if (c.verb == "DATA" && c.transaction > 0)
            return Reply::Drop();
        return limit(c);
    });
    const std::string file = QueueMail("a@b.de", "da@firma.test, weg@firma.test").GetFileName();
    Deliver();
    ASSERT_TRUE(m_smtp.WaitForConversations(1));
    EXPECT_THAT(Receivers(m_smtp), ElementsAre("da@firma.test"));
    EXPECT_EQ(QueuedFileNames(), std::vector<std::string>{file});
    EXPECT_THAT(StatsRecipients(), ElementsAre("da@firma.test"));

    // A second connection that fails the same way gives nobody a copy.
    Deliver();
    ASSERT_TRUE(m_smtp.WaitForConversations(2));
    EXPECT_THAT(Receivers(m_smtp), ElementsAre("da@firma.test")) << LogText();

    // The service starts anew: the queue comes from its file.
    m_app.FreeQueue();
    m_app.LoadQueue();
    ASSERT_EQ(QueuedFileNames(), std::vector<std::string>{file});
    m_smtp.SetResponder({});
    Deliver();
    ASSERT_TRUE(m_smtp.WaitForConversations(3));
    EXPECT_THAT(Receivers(m_smtp), ElementsAre("da@firma.test", "weg@firma.test")) << LogText();
    EXPECT_TRUE(m_state.m_queue.empty());
    EXPECT_FALSE(Exists(file));
    EXPECT_THAT(StatsRecipients(), ElementsAre("da@firma.test", "weg@firma.test"));
}

TEST_F(RecipientRefusalTest, ARecipientRefusedForNowWaitsAndTheOthersGetTheMailOnce)
{
    // What postfix, exim and OpenSMTPD answer about one recipient for now:
    // that one waits, the others have the mail at once and never again.
    // Without a Message-ID, so the sent list cannot hide a second copy.
    for (const char* reply : {"452 4.2.2 <voll@firma.test>: Recipient address rejected: Mailbox full",
                              "452 4.3.1 Insufficient system storage",
                              "450 4.2.0 <voll@firma.test>: Recipient address rejected: Greylisted, see http://x",
                              "451 Greylisted, please try again later"}) {
        SCOPED_TRACE(reply);
        Reset();
        ScriptedSmtpServer server({}, Refusing(reply, {"voll@firma.test"}, -1));
        m_config.Port = static_cast<int>(server.Port());
        const std::string file = QueueMail("a@b.de", "voll@firma.test, da@firma.test").GetFileName();
        for (int cycle = 1; cycle <= 3; ++cycle) {
            Deliver();
            ASSERT_TRUE(server.WaitForConversations(cycle));
        }
        EXPECT_THAT(Receivers(server), ElementsAre("da@firma.test")) << LogText();
        EXPECT_EQ(QueuedFileNames(), std::vector<std::string>{file});
        EXPECT_EQ(CountLogged(FormatResourceMessage(TextId::RecipientRefusedForNow, "voll@firma.test", reply)), 3)
            << LogText();
        EXPECT_FALSE(Logged(FormatResourceMessage(TextId::RecipientOverLimit, "voll@firma.test", reply)));
        EXPECT_TRUE(server.Failures().empty()) << server.Failures().front();

        server.SetResponder({});
        Deliver();
        ASSERT_TRUE(server.WaitForConversations(4));
        EXPECT_THAT(Receivers(server), ElementsAre("da@firma.test", "voll@firma.test"));
        EXPECT_TRUE(m_state.m_queue.empty());
        EXPECT_THAT(StatsRecipients(), ElementsAre("da@firma.test", "voll@firma.test"));
    }
}

TEST_F(RecipientRefusalTest, ALimitThatCountsRefusedAddressesStillReachesTheRealRecipient)
{
    // exim's recipients_max counts refused RCPTs too: with two unknown
    // addresses first, the real one is past the limit of two.
    m_smtp.SetResponder([inner = Refusing("452 4.5.3 Too many recipients", {}, 2)](
                            const Command& c) -> std::optional<Reply> {
        if (c.verb == "RCPT" && c.address.starts_with("weg")) {
            (void)inner(c); // counted all the same
            return Reply("550 Unrouteable address\r\n");
        }
        return inner(c);
    });
    const std::string file = QueueMail("a@b.de", "weg1@firma.test, weg2@firma.test, da@firma.test").GetFileName();
    Deliver();
    ASSERT_TRUE(m_smtp.WaitForConversations(1));
    EXPECT_EQ(m_smtp.Connections(), 1);
    EXPECT_EQ(ServerFailures(), "");
    EXPECT_THAT(Receivers(m_smtp), ElementsAre("da@firma.test")) << LogText();
    EXPECT_TRUE(m_state.m_queue.empty());
    EXPECT_FALSE(Exists(file));
    EXPECT_FALSE(Logged(kFailed57Prefix + FormatResourceMessage(TextId::ExchangeRecipientRejected,
                                                                "452 4.5.3 Too many recipients")));
    EXPECT_THAT(StatsRecipients(), ElementsAre("weg1@firma.test", "weg2@firma.test", "da@firma.test"));
}

TEST_F(RecipientRefusalTest, AnUnknownAddressThatUsedUpALimitOfOneStillLetsThePostmasterAnswerForIt)
{
    // A limit of one that counts refused RCPTs: the unknown address uses
    // it up, so the postmaster, who tells an unknown address from a refused
    // client, is asked in a transaction of his own.
    for (const int reaction : {1, 3}) {
        SCOPED_TRACE(reaction);
        Reset();
        m_config.React_on_Exchange_Err1 = reaction;
        ScriptedSmtpServer server({}, [inner = Refusing("452 4.5.3 Too many recipients", {}, 1)](
                                          const Command& c) -> std::optional<Reply> {
            if (c.verb == "RCPT" && c.address.starts_with("weg")) {
                (void)inner(c); // counted all the same
                return Reply("550 Invalid recipient: <" + c.address + ">\r\n");
            }
            return inner(c);
        });
        m_config.Port = static_cast<int>(server.Port());
        const std::string file = QueueMail("a@b.de", "weg1@firma.test").GetFileName();
        Deliver();
        ASSERT_TRUE(server.WaitForConversations(server.Connections()));
        EXPECT_EQ(server.Connections(), 1);
        EXPECT_FALSE(Logged(FormatResourceMessage(TextId::AllAddressesRefusedAlike,
                                                  "550 Invalid recipient: <weg1@firma.test>")))
            << LogText();
        EXPECT_TRUE(m_state.m_queue.empty()) << LogText();
        EXPECT_FALSE(Exists(file));
        if (reaction == 3)
            EXPECT_THAT(Receivers(server), ElementsAre(m_config.Postmaster));
        else
            EXPECT_TRUE(server.Delivered().empty());
    }
}

TEST_F(RecipientRefusalTest, AnUnknownAddressLeftAfterTheOthersHadTheMailIsNotRedirected)
{
    // The others of the mail had it before (a kill came between the
    // transactions): the unknown address left over is refused on its own,
    // as it would have been beside them, and nothing goes to the postmaster.
    m_config.React_on_Exchange_Err1 = 3;
    m_smtp.SetResponder([](const Command& c) -> std::optional<Reply> {
        if (c.verb == "RCPT" && c.address.starts_with("weg"))
            return Reply("550 5.1.1 User unknown\r\n");
        return std::nullopt;
    });
    cMessage& m = QueueMail("a@b.de", "dirk@firma.test, weg1@firma.test");
    m.m_listSettled = {"dirk@firma.test"};
    const std::string file = m.GetFileName();
    Deliver();
    ASSERT_TRUE(m_smtp.WaitForConversations(m_smtp.Connections()));
    EXPECT_TRUE(m_smtp.Delivered().empty()) << LogText();
    EXPECT_TRUE(m_state.m_queue.empty()) << LogText();
    EXPECT_FALSE(Exists(file));
}

TEST_F(RecipientRefusalTest, AMisconfiguredServerMendedLaterDeliversToTheRealRecipients)
{
    // Exchange refuses the client for a cycle (postfix answers its client
    // restrictions at RCPT, Exchange its send-as permission; exim's ACL deny
    // and OpenSMTPD's reject rule do it in the words of an unknown address,
    // for the postmaster too), then is mended. Nothing is redirected, moved
    // or deleted meanwhile.
    for (const int reaction : {3, 1, 2}) {
        for (const std::string refusal : {"550 5.7.1 Client does not have permissions to send as this sender",
                                          "554 5.7.1 <unknown[10.0.0.5]>: Client host rejected: Access denied",
                                          "550 Administrative prohibition", "550 Invalid recipient: <x@firma.test>"}) {
            SCOPED_TRACE(std::to_string(reaction) + " " + refusal);
            Reset();
            m_config.React_on_Exchange_Err1 = reaction;
            ScriptedSmtpServer server({}, Refusing(refusal, {}, 0));
            m_config.Port = static_cast<int>(server.Port());
            QueueMail("a@b.de", "anna@firma.test, bob@firma.test", "<eins@b.de>", "eins");
            QueueMail("c@d.de", "chef@firma.test", "<zwei@d.de>", "zwei");
            QueueMail("e@f.de", "fremd@anders.de", "<drei@f.de>", "drei"); // its real recipient is the postmaster
            Deliver();
            ASSERT_TRUE(server.WaitForConversations(server.Connections()));
            EXPECT_EQ(server.Connections(), 1);
            EXPECT_TRUE(server.Delivered().empty());
            EXPECT_EQ(m_state.m_queue.size(), 3u) << LogText();
            EXPECT_FALSE(Logged(FormatResourceMessage(TextId::NoRecipientAccepted)));
            EXPECT_FALSE(Exists("badmail"));
            for (const auto& message : m_state.m_queue) {
                EXPECT_TRUE(message->m_bDistribute);
                EXPECT_TRUE(message->m_strForwardTo.empty());
                EXPECT_TRUE(message->m_listSettled.empty());
            }
            if (refusal.find("5.7.1") == std::string::npos) {
                // Refused like an unknown address: the postmaster was asked
                // beside them and refused alike, and the log quotes it.
                EXPECT_EQ(CountLogged(FormatResourceMessage(TextId::AllAddressesRefusedAlike, refusal)), 3)
                    << LogText();
                EXPECT_EQ(server.Transactions().front().offered.back(), "postmaster@firma.test");
            }

            server.SetResponder({});
            Deliver();
            ASSERT_TRUE(server.WaitForConversations(2));
            EXPECT_TRUE(m_state.m_queue.empty()) << LogText();
            const auto delivered = server.Delivered();
            ASSERT_EQ(delivered.size(), 3u);
            EXPECT_THAT(delivered[0].accepted, ElementsAre("anna@firma.test", "bob@firma.test"));
            EXPECT_THAT(delivered[1].accepted, ElementsAre("chef@firma.test"));
            EXPECT_THAT(delivered[2].accepted, ElementsAre("postmaster@firma.test"));
            EXPECT_THAT(DeliveredSubjects(server), ElementsAre("eins", "zwei", "drei"));
            EXPECT_THAT(StatsRecipients(),
                        ElementsAre("anna@firma.test", "bob@firma.test", "chef@firma.test", "postmaster@firma.test"));
            EXPECT_TRUE(server.Failures().empty()) << server.Failures().front();
        }
    }
}

} // namespace
} // namespace kavrin::test
