// Mails that try to smuggle a second transaction in behind a bare LF or CR,
// sent to the relay listener by a client that stuffs its CR LF lines only,
// and sent on by the relay client: each is one transaction at the listener
// and one at the relay server, holding the whole mail, a bare CR or LF sent
// as CR LF. The relay server is the scripted one and postfix; both take a
// bare LF for a line end, as lenient servers do.
#include "core/config/Kavrin_Configuration.h"
#include "mail/MailProcessor.h"
#include "mail/message/MessagePause.h"
#include "mail/relay/StateRelayQueue.h"
#include "platform/registry/Registry.h"
#include "service/relay/ccSocket_Master_SMTPServer.h"
#include "tests/support/Postfix.h"
#include "tests/support/ConfigFixtures.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/ScriptedSmtpServer.h"
#include "tests/support/SmtpSender.h"
#include "tests/support/SmuggledDataMails.h"
#include "tests/support/TempFolder.h"

#include "tests/service/RelayListenerReplies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace kavrin::test {
namespace {

namespace fs = std::filesystem;


class RelaySmuggledData : public ::testing::Test {
protected:
    RelaySmuggledData()
    {
        m_previous = fs::current_path();
        fs::current_path(m_folder.path());
        SetRegistryPath(m_folder / "registry.db");
        SetMessagePauses([](int) {}, [](int) {});
        m_mail.SetLog(&m_log);
        UseLoopbackRelay(m_config, m_relay.Port());
        m_mail.m_bIdle = true;
        m_listener.m_pLog = &m_log;
        m_listener.m_pQueue = &m_queue;
        EXPECT_TRUE(m_listener.Create(0, SOCK_STREAM, FD_ALL_EVENTS, "127.0.0.1"));
        EXPECT_TRUE(m_listener.Listen(5));
        std::string address;
        EXPECT_TRUE(m_listener.GetSockName(address, m_port));
    }
    ~RelaySmuggledData() override
    {
        m_mail.FreeQueue();
        SetMessagePauses(nullptr, nullptr);
        SetRegistryPath("");
        fs::current_path(m_previous);
    }

    // Hands every mail to the listener, then runs the relay client; returns
    // the text each must reach the relay server with, before its dots are
    // doubled.
    std::vector<std::string> RelayAll(const std::vector<SmuggledDataMail>& mails)
    {
        std::vector<std::string> expected;
        for (const auto& m : mails) {
            SmtpSender sender(m_port);
            (void)sender.ReadLine(); // the greeting
            (void)sender.Command("HELO client.firma.test");
            EXPECT_EQ(sender.Command("MAIL FROM:<chef@firma.test>"), kOk);
            EXPECT_EQ(sender.Command("RCPT TO:<kunde@example.org>"), kOk);
            EXPECT_EQ(sender.Command("DATA"), kData);
            EXPECT_TRUE(sender.Send(TransmissionForm(m.text)));
            EXPECT_EQ(sender.Command("."), kOk) << m.name;
            EXPECT_EQ(sender.Command("QUIT"), kBye) << m.name << ": no part of the text was taken for a command";
            expected.push_back(WithCrLfLines(WithFinalCrLf(m.text)));
        }
        m_mail.CheckOutgoingQueue(false);
        return expected;
    }

    bool NoMessageFiles() const
    {
        return std::none_of(fs::directory_iterator(m_folder.path()), fs::directory_iterator(),
                            [](const fs::directory_entry& e) { return e.path().string().find(".msg") != std::string::npos; });
    }

    TempFolder m_folder;
    fs::path m_previous;
    RecordingLog m_log;
    ScriptedSmtpServer m_relay;
    Kavrin_Configuration m_config;
    MailProcessor m_mail{m_config};
    StateRelayQueue m_queue{m_mail.State(), m_mail.Logger()};
    ccSocket_Master_SMTPServer m_listener;
    unsigned m_port = 0;
    const std::vector<SmuggledDataMail> m_mails = SmuggledDataMails("kunde@example.org");
};

TEST_F(RelaySmuggledData, EachMailIsOneTransactionAtTheListenerAndAtTheRelayServer)
{
    const auto expected = RelayAll(m_mails);
    ASSERT_TRUE(m_relay.WaitForConversations(1));
    const auto sent = m_relay.Transactions();
    ASSERT_EQ(sent.size(), m_mails.size()) << m_log.lines.back();
    EXPECT_TRUE(m_relay.Failures().empty()) << m_relay.Failures().front();
    for (std::size_t i = 0; i < m_mails.size(); ++i) {
        SCOPED_TRACE(m_mails[i].name);
        EXPECT_EQ(sent[i].mailFrom, "chef@firma.test");
        EXPECT_EQ(sent[i].accepted, std::vector<std::string>{"kunde@example.org"});
        EXPECT_TRUE(sent[i].Delivered());
        EXPECT_EQ(sent[i].data, TransmissionForm(expected[i]));
    }
    EXPECT_TRUE(NoMessageFiles());
}

TEST_F(RelaySmuggledData, EachMailReachesPostfixWhole)
{
    Postfix::Options options;
    options.domain = "example.org";
    options.users = {"postmaster", "kunde"};
    Postfix postfix(options);
    m_config.Out_SMTP_Port = static_cast<int>(postfix.Port());

    const auto expected = RelayAll(m_mails);
    ASSERT_TRUE(postfix.WaitForMail("kunde", m_mails.size())) << postfix.LogText();
    // Had postfix ended one early, its rest would be missing here.
    const auto mailbox = postfix.Mailbox("kunde");
    for (std::size_t i = 0; i < m_mails.size(); ++i) {
        SCOPED_TRACE(m_mails[i].name);
        const std::string want = MaildirForm(expected[i]);
        EXPECT_EQ(std::count_if(mailbox.begin(), mailbox.end(), [&](const std::string& f) { return f.ends_with(want); }),
                  1)
            << want;
    }
    EXPECT_EQ(mailbox.size(), m_mails.size());
    EXPECT_TRUE(NoMessageFiles());
}

} // namespace
} // namespace kavrin::test
