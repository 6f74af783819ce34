// Mails that try to smuggle a second SMTP transaction in through a bare LF
// or CR, fetched over POP3 and IMAP from a server that passes them on as
// they are, then delivered: to the scripted Exchange (which, like a lenient
// server, takes a bare LF for a line end) and to postfix (which does too).
// Each must arrive as exactly one transaction that holds the whole mail,
// byte for byte, a bare CR or LF sent as CR LF.
#include "tests/mail/fetch/FetchFixture.h"
#include "tests/support/ConfigFixtures.h"
#include "tests/support/Postfix.h"
#include "tests/support/ScriptedSmtpServer.h"
#include "tests/support/SmuggledDataMails.h"

#include <gmock/gmock.h>

#include <sstream>

namespace kavrin::test {
namespace {

using Script = ScriptedLineServer::Script;
using Session = ScriptedLineServer::Session;

std::string Word(const std::string& line, int n)
{
    std::istringstream in(line);
    std::string word;
    for (int i = 0; i <= n; ++i)
        word.clear(), in >> word;
    return word;
}

// A POP3 server that hands out the mails with dot transparency on its CR LF
// lines only, the way a server does that stores what it was given.
Script ServePop3(const std::vector<std::string>& mails)
{
    Script s;
    s.Send("+OK ready\r\n").Then([mails](Session& session) {
        for (;;) {
            const auto line = session.ReadLine();
            if (!line)
                return false;
            const std::string verb = Word(*line, 0);
            std::string reply = "+OK\r\n";
            if (verb == "UIDL") {
                reply = "-ERR not supported\r\n";
            } else if (verb == "LIST") {
                for (std::size_t i = 0; i < mails.size(); ++i)
                    reply += std::to_string(i + 1) + " " + std::to_string(TransmissionForm(mails[i]).size()) + "\r\n";
                reply += ".\r\n";
            } else if (verb == "RETR") {
                reply += TransmissionForm(mails.at(std::stoul(Word(*line, 1)) - 1)) + ".\r\n";
            }
            if (!session.Send(reply))
                return false;
            if (verb == "QUIT")
                return true;
        }
    });
    return s;
}

// An IMAP server that hands out each mail as its literal.
Script ServeImap(const std::vector<std::string>& mails)
{
    Script s;
    s.Send("* OK IMAP ready\r\n").Then([mails](Session& session) {
        for (;;) {
            const auto line = session.ReadLine();
            if (!line)
                return false;
            const std::string tag = Word(*line, 0);
            const std::string verb = Word(*line, 1);
            std::string reply;
            if (verb == "SELECT") {
                reply = "* " + std::to_string(mails.size()) + " EXISTS\r\n";
            } else if (verb == "SEARCH") {
                reply = "* SEARCH";
                for (std::size_t i = 0; i < mails.size(); ++i)
                    reply += " " + std::to_string(i + 1);
                reply += "\r\n";
            } else if (verb == "FETCH" && line->find("BODY") != std::string::npos) {
                const std::string number = Word(*line, 2);
                const std::string& mail = mails.at(std::stoul(number) - 1);
                reply = "* " + number + " FETCH (BODY[] {" + std::to_string(mail.size()) + "}\r\n" + mail + ")\r\n";
            } else if (verb == "FETCH") {
                // UIDs and sizes of a set of numbers and ranges ("1:3,5").
                std::istringstream set(Word(*line, 2));
                for (std::string item; std::getline(set, item, ',');) {
                    const auto colon = item.find(':');
                    const std::size_t first = std::stoul(item.substr(0, colon));
                    const std::size_t last = colon == std::string::npos ? first : std::stoul(item.substr(colon + 1));
                    for (std::size_t n = first; n <= last; ++n)
                        reply += "* " + std::to_string(n) + " FETCH (UID 10" + std::to_string(n) + " RFC822.SIZE "
                                 + std::to_string(mails.at(n - 1).size()) + ")\r\n";
                }
            } else if (verb == "LOGOUT") {
                reply = "* BYE\r\n";
            }
            if (!session.Send(reply + tag + " OK done\r\n"))
                return false;
            if (verb == "LOGOUT")
                return true;
        }
    });
    return s;
}

class SmuggledDataFetch : public FetchFixture {
protected:
    SmuggledDataFetch() { UseLoopbackExchange(m_config, m_smtp.Port()); }
    ~SmuggledDataFetch() override { m_smtp.Stop(); }

    // Fetches the mails over POP3 or IMAP into the queue; the text each
    // must reach Exchange with (CR LF lines, before dot transparency).
    std::vector<std::string> FetchAll(const std::vector<SmuggledDataMail>& mails, bool imap)
    {
        std::vector<std::string> texts;
        std::vector<std::string> expected;
        for (const auto& m : mails) {
            texts.push_back(m.text);
            // POP3 ends a mail's last line before its end marker.
            expected.push_back(WithCrLfLines(imap ? m.text : WithFinalCrLf(m.text)));
        }
        ScriptedLineServer server(imap ? ServeImap(texts) : ServePop3(texts));
        Fetch(Account(server.Port(), imap));
        EXPECT_TRUE(server.WaitForConversations(1));
        EXPECT_THAT(server.Failures(), ::testing::IsEmpty()) << LogText();
        EXPECT_EQ(m_state.m_queue.size(), mails.size()) << LogText();
        return expected;
    }

    ScriptedSmtpServer m_smtp;
};

TEST_F(SmuggledDataFetch, EachMailReachesTheLenientExchangeAsOneWholeTransaction)
{
    for (const bool imap : {false, true}) {
        SCOPED_TRACE(imap ? "IMAP" : "POP3");
        // Other Message-IDs for the second set: a delivered one is not taken twice.
        const auto mails = SmuggledDataMails("anna@firma.test", imap ? "imap" : "pop3");
        const std::size_t before = m_smtp.Transactions().size();
        const auto expected = FetchAll(mails, imap);
        m_app.SendToExchange();
        EXPECT_TRUE(m_state.m_queue.empty()) << LogText();

        const auto transactions = m_smtp.Transactions();
        ASSERT_EQ(transactions.size(), before + mails.size()) << LogText();
        EXPECT_THAT(m_smtp.Failures(), ::testing::IsEmpty());
        for (std::size_t i = 0; i < mails.size(); ++i) {
            SCOPED_TRACE(mails[i].name);
            // The queue's order is not the mailbox's: each is found by its text.
            const auto t = std::find_if(transactions.begin() + static_cast<std::ptrdiff_t>(before), transactions.end(), [&](const auto& t) {
                return t.data.find("Subject: " + mails[i].name + "\r\n") != std::string::npos;
            });
            ASSERT_NE(t, transactions.end());
            EXPECT_EQ(t->mailFrom, "hans@example.org");
            EXPECT_EQ(t->accepted, std::vector<std::string>{"anna@firma.test"});
            EXPECT_TRUE(t->Delivered());
            EXPECT_EQ(t->data, TransmissionForm(expected[i]));
        }
    }
}

TEST_F(SmuggledDataFetch, EachMailReachesPostfixWhole)
{
    Postfix::Options options;
    options.users = {"postmaster", "anna"};
    Postfix postfix(options);
    m_config.Port = static_cast<int>(postfix.Port());

    std::size_t delivered = 0;
    for (const bool imap : {false, true}) {
        SCOPED_TRACE(imap ? "IMAP" : "POP3");
        const auto mails = SmuggledDataMails("anna@firma.test", imap ? "imap" : "pop3");
        const auto expected = FetchAll(mails, imap);
        m_app.SendToExchange();
        EXPECT_TRUE(m_state.m_queue.empty()) << LogText();
        delivered += mails.size();
        ASSERT_TRUE(postfix.WaitForMail("anna", delivered)) << LogText() << postfix.LogText();

        // Every mail whole: had postfix ended one early, its rest would be
        // missing here (and a forged mail would have come in its place).
        const auto mailbox = postfix.Mailbox("anna");
        for (std::size_t i = 0; i < mails.size(); ++i) {
            SCOPED_TRACE(mails[i].name);
            const std::string want = MaildirForm(expected[i]);
            const auto found = std::count_if(mailbox.begin(), mailbox.end(), [&](const std::string& file) {
                return file.ends_with(want);
            });
            EXPECT_EQ(found, 1) << want;
        }
    }
    EXPECT_EQ(postfix.Mailbox("anna").size(), delivered);
}

} // namespace
} // namespace kavrin::test
