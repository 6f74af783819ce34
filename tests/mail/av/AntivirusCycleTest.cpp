// The antivirus in a whole mail cycle, in-process: the cycle's update
// fetches the libclamav engine and its signature database from the update
// host into an empty engine folder, the mailbox at a private dovecot holds
// a mail with the EICAR string and a clean one, and the scripted Exchange
// receives the first wrapped in an alert mail and the second untouched.
#include "core/FormatResourceMessage.h"
#include "core/config/Kavrin_Configuration.h"
#include "core/config/SettingValues.h"
#include "mail/MailProcessor.h"
#include "mail/av/EnginePublisher.h"
#include "mail/message/MessagePause.h"
#include "platform/registry/Registry.h"
#include "tests/mail/av/AvTestSupport.h"
#include "tests/support/ConfigFixtures.h"
#include "tests/support/Dovecot.h"
#include "tests/support/HttpFileServer.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/ScriptedSmtpServer.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace kavrin::test {
namespace {

namespace fs = std::filesystem;

TEST(AntivirusCycle, AnInfectedMailReachesExchangeWrappedAndACleanOneUntouched)
{
    TempFolder home, engine, site;
    const fs::path previous = fs::current_path();
    fs::current_path(home.path());
    SetRegistryPath(home / "registry.db");
    SetMessagePauses([](int) {}, [](int) {});

    // The update host publishes the libclamav engine with an EICAR signature.
    InstallClamavEngine(engine.path());
    ASSERT_EQ(av::PublishEngineFolder(engine / "AV", site.path().string(), 1700000000, TestPublisherPrivateKey()).error, "");
    HttpFileServer web(site.path());
    ::setenv("KAVRIN_AV_UPDATE_HOST", "avupdate.test", 1);

    Dovecot dovecot;
    dovecot.AddUser("kunde", "secret");
    const std::string cleanText = CleanMail("Angebot");
    dovecot.AddMessage("kunde", EicarMail("Rechnung"));
    dovecot.AddMessage("kunde", cleanText);
    ScriptedSmtpServer exchange;

    Kavrin_Configuration config;
    UseLoopbackExchange(config, exchange.Port());
    config.Virus_Operator = "virus@firma.test";
    config.Enable_Eventlog = false;
    config.ProgramFolder = home.path().string() + "/";
    InstallPublisherKey(home.path());
    config.Enable_Antivirus = 2;
    // The update (and the connection probe) go through the "proxy": the
    // update host itself, on loopback.
    config.UseHTTPProxy = true;
    config.HTTPProxy = "127.0.0.1";
    config.HTTPProxyPort = static_cast<int>(web.Port());
    auto mailbox = std::make_shared<POP3_IMAP_Properties>();
    mailbox->Server = Dovecot::kHost;
    mailbox->Port = dovecot.Pop3Port();
    mailbox->Username = "kunde";
    mailbox->Password = "secret";
    mailbox->Timeout = 10;
    mailbox->Leave_Mail_on_Host = kLeaveMailDelete;
    config.Mailboxes.push_back(mailbox);

    RecordingLog log;
    MailProcessor app(config, {&config.AV_Current_Version, &config.Last_Update});
    app.SetLog(&log);
    app.State().m_bForceAvUpdate = true;
    app.RunMailCycle(CycleKind::WithFetch);

    std::string all;
    for (const auto& line : log.lines)
        all += line + "\n";
    EXPECT_NE(std::find(log.lines.begin(), log.lines.end(), "Downloading new AV file AV/unamscan.so"),
              log.lines.end())
        << all;
    EXPECT_TRUE(config.AV_Current_Version.starts_with("Antivirus v2, signature date ")) << all;
    EXPECT_NE(config.Last_Update, 0);
    EXPECT_NE(all.find("Virus festgestellt: Eicar-Test-Signature.UNOFFICIAL in Email"), std::string::npos) << all;

    const auto delivered = exchange.Delivered();
    ASSERT_EQ(delivered.size(), 2u) << all;
    const auto wrapped = std::find_if(delivered.begin(), delivered.end(),
                                      [](const auto& t) { return t.data.starts_with("To: virus@firma.test\r\n"); });
    ASSERT_NE(wrapped, delivered.end()) << all;
    EXPECT_EQ(wrapped->accepted, (std::vector<std::string>{"kollege@firma.test"})) << "routing 1: the recipients";
    EXPECT_NE(wrapped->data.find("Subject: Achtung Virus entdeckt!\r\n"), std::string::npos);
    EXPECT_NE(wrapped->data.find("\tfilename=\"virusmail.eml\"\r\n\r\n"), std::string::npos);
    EXPECT_NE(wrapped->data.find(CrLf(EicarMail("Rechnung"))), std::string::npos) << "the mail itself, unchanged";
    const auto clean = wrapped == delivered.begin() ? delivered.begin() + 1 : delivered.begin();
    // As fetched, followed only by the empty lines the delivery ends with.
    ASSERT_TRUE(clean->data.starts_with(CrLf(cleanText))) << clean->data;
    EXPECT_EQ(clean->data.find_first_not_of("\r\n", CrLf(cleanText).size()), std::string::npos) << clean->data;
    EXPECT_EQ(clean->data.find("Achtung Virus"), std::string::npos);

    ::unsetenv("KAVRIN_AV_UPDATE_HOST");
    app.FreeQueue();
    SetMessagePauses(nullptr, nullptr);
    SetRegistryPath("");
    fs::current_path(previous);
}

} // namespace
} // namespace kavrin::test
