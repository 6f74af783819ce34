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
        previous_ = fs::current_path();
        fs::current_path(folder_.path());
        SetRegistryPath(folder_ / "registry.db");
        SetMessagePauses([](int) {}, [](int) {});
        mail_.SetLog(&log_);
        UseLoopbackRelay(config_, relay_.Port());
        mail_.m_bIdle = true;
        listener_.m_pLog = &log_;
        listener_.m_pQueue = &queue_;
        EXPECT_TRUE(listener_.Create(0, SOCK_STREAM, FD_ALL_EVENTS, "127.0.0.1"));
        EXPECT_TRUE(listener_.Listen(5));
        std::string address;
        EXPECT_TRUE(listener_.GetSockName(address, port_));
    }
    ~RelaySmuggledData() override
    {
        mail_.FreeQueue();
        SetMessagePauses(nullptr, nullptr);
        SetRegistryPath("");
        fs::current_path(previous_);
    }

    // Hands every mail to the listener, then runs the relay client; returns
    // the text each must reach the relay server with, before its dots are
    // doubled.
    std::vector<std::string> RelayAll(const std::vector<SmuggledDataMail>& mails)
    {
        std::vector<std::string> expected;
        for (const auto& m : mails) {
            SmtpSender sender(port_);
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
        mail_.CheckOutgoingQueue(false);
        return expected;
    }

    bool NoMessageFiles() const
    {
        return std::none_of(fs::directory_iterator(folder_.path()), fs::directory_iterator(),
                            [](const fs::directory_entry& e) { return e.path().string().find(".msg") != std::string::npos; });
    }

    TempFolder folder_;
    fs::path previous_;
    RecordingLog log_;
    ScriptedSmtpServer relay_;
    Kavrin_Configuration config_;
    MailProcessor mail_{config_};
    StateRelayQueue queue_{mail_.State(), mail_.Logger()};
    ccSocket_Master_SMTPServer listener_;
    unsigned port_ = 0;
    const std::vector<SmuggledDataMail> mails_ = SmuggledDataMails("kunde@example.org");
};

TEST_F(RelaySmuggledData, EachMailIsOneTransactionAtTheListenerAndAtTheRelayServer)
{
    const auto expected = RelayAll(mails_);
    ASSERT_TRUE(relay_.WaitForConversations(1));
    const auto sent = relay_.Transactions();
    ASSERT_EQ(sent.size(), mails_.size()) << log_.lines.back();
    EXPECT_TRUE(relay_.Failures().empty()) << relay_.Failures().front();
    for (std::size_t i = 0; i < mails_.size(); ++i) {
        SCOPED_TRACE(mails_[i].name);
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
    config_.Out_SMTP_Port = static_cast<int>(postfix.Port());

    const auto expected = RelayAll(mails_);
    ASSERT_TRUE(postfix.WaitForMail("kunde", mails_.size())) << postfix.LogText();
    // Had postfix ended one early, its rest would be missing here.
    const auto mailbox = postfix.Mailbox("kunde");
    for (std::size_t i = 0; i < mails_.size(); ++i) {
        SCOPED_TRACE(mails_[i].name);
        const std::string want = MaildirForm(expected[i]);
        EXPECT_EQ(std::count_if(mailbox.begin(), mailbox.end(), [&](const std::string& f) { return f.ends_with(want); }),
                  1)
            << want;
    }
    EXPECT_EQ(mailbox.size(), mails_.size());
    EXPECT_TRUE(NoMessageFiles());
}

} // namespace
} // namespace kavrin::test
