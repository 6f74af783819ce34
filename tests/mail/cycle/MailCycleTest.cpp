// The mail cycle as a whole, in-process: a private dovecot holds the
// mailboxes, a scripted SMTP server plays Exchange, a fake dial-up layer
// plays the connection. Checked: every mailbox fetched and delivered, a
// failing mailbox alone, the delivery-only cycle, delivery without any
// mailbox, the guard and the idle flag, dial-up and hang-up decisions, the
// state files, and the schedule test.
#include "core/FormatResourceMessage.h"
#include "core/config/EventWarningSink.h"
#include "core/config/Kavrin_Configuration.h"
#include "core/config/SettingValues.h"
#include "mail/MailProcessor.h"
#include "mail/cycle/CycleStep.h"
#include "mail/cycle/FlagScope.h"
#include "mail/message/MessagePause.h"
#include "platform/registry/Registry.h"
#include "tests/mail/relay/OutgoingMail.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ConfigFixtures.h"
#include "tests/support/Dovecot.h"
#include "tests/support/FakeDialer.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/ResourceText.h"
#include "tests/support/ScriptedSmtpServer.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>

namespace kavrin::test {
namespace {

namespace fs = std::filesystem;

// Runs whole mail cycles and judges them by what the scripted SMTP server received, what is left
// on the mail server and in the program folder, and what was logged. Mail reaches a cycle from a
// dovecot mailbox, from a stray message file or from a saved queue. The fixture redirects
// process-wide state, namely working directory, registry path, pauses and event sink, and its
// destructor puts it back, so these tests cannot share a process in parallel. One dovecot serves
// the suite, with NewUser keeping mailboxes apart. The flag and schedule tests need only a
// MailProcessor and no server.
std::string Mail(const std::string& tag)
{
    return "From: sender@example.org\nTo: kollege@firma.test\nSubject: " + tag + "\nMessage-ID: <" + tag +
           "@example.org>\n\nDer Text von " + tag + ".\n";
}

class MailCycleTest : public ::testing::Test {
protected:
    // The server is started once for the suite, since the fixture object is built anew for each
    // test. The explicit reset ends it with the suite and not at static destruction.
    static void SetUpTestSuite() { m_dovecot = std::make_unique<Dovecot>(); }
    static void TearDownTestSuite() { m_dovecot.reset(); }

    MailCycleTest()
    {
        m_previous = fs::current_path();
        fs::current_path(m_folder.path());
        SetRegistryPath(m_folder / "registry.db");
        // The pauses become empty functions, so a cycle does not spend real time waiting.
        SetMessagePauses([](int) {}, [](int) {});
        // The sink captures this fixture, so the destructor has to remove it; otherwise a later
        // warning would write into a destroyed object.
        SetEventWarningSink([this](const std::string& text) { m_events.push_back(text); });
        m_app.SetLog(&m_log);
        UseLoopbackExchange(m_config, m_smtp.Port());
        m_config.Enable_Eventlog = true;
        m_config.ProgramFolder = m_folder.path().string() + "/";
        // The connection probe goes to a "proxy" on loopback where nothing
        // listens, so nothing leaves the machine.
        m_config.UseHTTPProxy = true;
        m_config.HTTPProxy = "127.0.0.1";
        m_config.HTTPProxyPort = PickFreeLoopbackPort();
        // RunAnnouncedCycle refuses to run while this is false, so each test starts out idle.
        m_app.m_bIdle = true;
    }
    ~MailCycleTest() override
    {
        // The log is printed only for a failed test, where it shows how far the cycle got.
        if (HasFailure())
            for (const auto& line : m_log.lines)
                std::printf("log: %s\n", line.c_str());
        m_smtp.Stop();
        m_app.FreeQueue();
        SetEventWarningSink(nullptr);
        SetMessagePauses(nullptr, nullptr);
        SetRegistryPath("");
        // Members are destroyed after this body, so the temporary folder is no longer the working
        // directory when its own destructor runs.
        fs::current_path(m_previous);
    }

    std::string NewUser()
    {
        // The counter is static and runs on across tests, giving cycle1, cycle2 and so on, so no
        // test finds mail that an earlier one left on the shared server.
        const std::string user = "cycle" + std::to_string(++m_users);
        m_dovecot->AddUser(user, "secret");
        return user;
    }
    // Port 0 stands for dovecot's POP3 port. A caller who passes the IMAP port must also set
    // IMAP_not_POP. The returned pointer is the object held in the configuration, so a change made
    // through it counts for the next cycle.
    std::shared_ptr<POP3_IMAP_Properties> AddMailbox(const std::string& user, unsigned port = 0)
    {
        auto mailbox = std::make_shared<POP3_IMAP_Properties>();
        mailbox->Server = Dovecot::kHost;
        mailbox->Port = static_cast<int>(port ? port : m_dovecot->Pop3Port());
        mailbox->Username = user;
        mailbox->Password = "secret";
        mailbox->Displayname = user;
        mailbox->Timeout = 10;
        // Fetched mail is deleted on the server, which lets the tests read a message count of 0 as
        // fetched and 1 as left alone.
        mailbox->Leave_Mail_on_Host = kLeaveMailDelete;
        m_config.Mailboxes.push_back(mailbox);
        return mailbox;
    }
    // A message file in the program folder that no queue record names yet:
    // the cycle's queue load takes it in.
    void PutStrayMessage(const std::string& tag)
    {
        std::string text = Mail(tag);
        // Message files hold CRLF while Mail writes bare line feeds, so each one is expanded:
        // "a\nb" becomes "a\r\nb".
        std::string crlf;
        for (char c : text)
            crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        // The counter keeps the names apart: the first stray is 202401010000010.msg, the second
        // 202401010000020.msg.
        std::ofstream(m_folder / ("2024010100000" + std::to_string(++m_strays) + "0.msg"), std::ios::binary)
            << crlf;
    }
    // Cuts the text between "Subject: ", nine characters long, and the next carriage return;
    // "Subject: a1" gives "a1", and a mail without a subject gives an empty entry. The result is
    // sorted, so expected lists must be written in sorted order and say nothing about the order of
    // delivery.
    std::vector<std::string> DeliveredSubjects() const
    {
        std::vector<std::string> subjects;
        for (const auto& t : m_smtp.Delivered()) {
            const auto at = t.data.find("Subject: ");
            subjects.push_back(at == std::string::npos ? "" : t.data.substr(at + 9, t.data.find('\r', at) - at - 9));
        }
        std::sort(subjects.begin(), subjects.end());
        return subjects;
    }
    bool Logged(const std::string& line) const
    {
        return std::find(m_log.lines.begin(), m_log.lines.end(), line) != m_log.lines.end();
    }
    // An empty result after a cycle means that no message stayed behind on disk.
    std::vector<std::string> MessageFiles() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(m_folder.path()))
            if (e.path().extension() == ".msg")
                names.push_back(e.path().filename().string());
        return names;
    }

    static std::unique_ptr<Dovecot> m_dovecot;
    static int m_users;
    TempFolder m_folder;
    fs::path m_previous;
    RecordingLog m_log;
    std::vector<std::string> m_events;
    ScriptedSmtpServer m_smtp;
    // Declared before m_app, which is built from it; members are destroyed in reverse order, so
    // the configuration also outlives the processor.
    Kavrin_Configuration m_config;
    MailProcessor m_app{m_config};
    // A reference into m_app, so it has to be declared after it.
    MailState& m_state = m_app.State();
    int m_strays = 0;
};

std::unique_ptr<Dovecot> MailCycleTest::m_dovecot;
int MailCycleTest::m_users = 0;

TEST_F(MailCycleTest, FetchesEveryMailboxDeliversAndLeavesOnlyTheStateFiles)
{
    const std::string a = NewUser();
    const std::string b = NewUser();
    m_dovecot->AddMessage(a, Mail("a1"));
    m_dovecot->AddMessage(a, Mail("a2"));
    m_dovecot->AddMessage(b, Mail("b1"));
    AddMailbox(a);
    AddMailbox(b);

    // Set beforehand so that the check after the cycle can show the request was used up.
    m_state.m_bForceAvUpdate = true;
    m_app.RunMailCycle(CycleKind::WithFetch);

    EXPECT_EQ(DeliveredSubjects(), (std::vector<std::string>{"a1", "a2", "b1"}));
    EXPECT_EQ(m_dovecot->MessageCount(a), 0u);
    EXPECT_EQ(m_dovecot->MessageCount(b), 0u);
    EXPECT_TRUE(Logged(Text(TextId::MailQueryStarted)));
    // Nothing may remain in memory or as a message file; just the four state files checked below
    // stay in the folder.
    EXPECT_TRUE(m_state.m_queue.empty());
    EXPECT_TRUE(m_state.m_sentList.empty());
    EXPECT_TRUE(m_state.m_uidList.empty());
    EXPECT_FALSE(m_app.m_bCycleRunning);
    EXPECT_FALSE(m_state.m_bForceAvUpdate);
    EXPECT_TRUE(MessageFiles().empty());
    for (const char* file : {"Messages.tmp", "msgids.tmp", "msguids.tmp", "ipcache.tmp"})
        EXPECT_TRUE(fs::exists(m_folder / file)) << file;
    EXPECT_TRUE(m_smtp.Failures().empty());

    // A second cycle finds nothing new and delivers nothing again.
    m_log.lines.clear();
    m_app.RunMailCycle(CycleKind::WithFetch);
    // The server's record covers the whole test, so an unchanged total of 3 means that the second
    // cycle sent nothing.
    EXPECT_EQ(m_smtp.Delivered().size(), 3u);
}

TEST_F(MailCycleTest, ALineOfTenMegabytesIsDeliveredWholeWithTheMailsAroundItInOneCycle)
{
    // A base64 attachment without line breaks, as some mailers send it.
    std::string line(10u << 20, 'A');
    // 13 and 64 have no common factor, so the pattern goes through all 64 characters before
    // repeating: index 0 gives A, 1 gives N, and 5 gives 65 % 64 = 1, which is B. A few lost or
    // shifted bytes would therefore break the comparison, which a line of equal letters might
    // hide.
    for (std::size_t i = 0; i < line.size(); ++i)
        line[i] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[(i * 13) % 64];
    // Exchange's usual 10 s: on a busy machine the scripted Exchange may
    // take longer than that to read the megabytes the kernel holds and to
    // answer. What is checked is every byte, not the time.
    m_config.Timeout = 60;
    // Both rounds share one SMTP server, so the number of earlier deliveries is noted in each to
    // tell its mails from those of the round before.
    for (const bool imap : {false, true}) {
        SCOPED_TRACE(imap ? "IMAP" : "POP3");
        const std::string user = NewUser();
        // Message-IDs of their own: the same one again would be taken for a copy.
        m_dovecot->AddMessage(user, Mail("before-" + user));
        // The long mail lies between two short ones, so the test also shows that the session can
        // go on after it.
        m_dovecot->AddMessage(user, "From: sender@example.org\nTo: kollege@firma.test\nSubject: long\n"
                                   "Message-ID: <long" + user + "@example.org>\n\n" + line + "\nend\n");
        m_dovecot->AddMessage(user, Mail("after-" + user));
        const auto mailbox = AddMailbox(user, imap ? m_dovecot->ImapPort() : 0);
        mailbox->IMAP_not_POP = imap;
        const std::size_t deliveredBefore = m_smtp.Delivered().size();

        m_app.RunMailCycle(CycleKind::WithFetch);

        // Kept in one local object, so that the iterators used below belong to the same container.
        const auto delivered = m_smtp.Delivered();
        ASSERT_EQ(delivered.size(), deliveredBefore + 3) << m_dovecot->LogText();
        // The search starts behind the earlier rounds; otherwise the IMAP round would find the
        // long mail that POP3 had already delivered.
        const auto big = std::find_if(delivered.begin() + static_cast<std::ptrdiff_t>(deliveredBefore), delivered.end(),
                                      [](const auto& t) { return t.data.find("Subject: long\r\n") != std::string::npos; });
        ASSERT_NE(big, delivered.end());
        // The blank line in front and the "end" line behind enclose the long line, so a break
        // inserted anywhere or a cut tail would be noticed.
        EXPECT_NE(big->data.find("\r\n\r\n" + line + "\r\nend\r\n"), std::string::npos)
            << "the long line did not arrive byte for byte";
        EXPECT_EQ(m_dovecot->MessageCount(user), 0u);
        // The next round must query its own mailbox alone.
        m_config.Mailboxes.clear();
    }
}

TEST_F(MailCycleTest, OutgoingMailIsRelayedAndABounceReachesThePostmasterInTheSameCycle)
{
    // A second server plays the outgoing relay. The handler refuses a single recipient for good,
    // and for any other command returns nullopt, which leaves the reply to the server's standard
    // script.
    ScriptedSmtpServer relay({}, [](const ScriptedSmtpServer::Command& c) -> std::optional<ScriptedSmtpServer::Reply> {
        if (c.verb == "RCPT" && c.address == "weg@example.org")
            return ScriptedSmtpServer::Reply("550 5.1.1 unknown\r\n");
        return std::nullopt;
    });
    m_config.Out_SMTP_enable = true;
    m_config.Out_SMTP_Server = "127.0.0.1";
    m_config.Out_SMTP_Port = static_cast<int>(relay.Port());
    m_config.Out_SMTP_wait_until_POP = true; // the cycle's own call still sends
    AddMailbox(NewUser());
    // Between cycles the queue file holds two outgoing mails; the second
    // was refused twice before.
    for (const char* recipient : {"kunde@example.org", "weg@example.org"}) {
        auto message =
            MakeOutgoing("chef@firma.test", {recipient}, std::string("Subject: an ") + recipient + "\r\n\r\nText\r\n");
        // Only the address beginning with w starts with two failed attempts. The refusal in this
        // cycle is its third, and the bounce is expected at once.
        message->m_nAttempts = recipient[0] == 'w' ? 2 : 0;
        m_state.m_queue.push_back(std::move(message));
    }
    // The cycle reads the queue from its file, so the records must be written before the copies in
    // memory are dropped.
    m_app.SaveQueue();
    m_app.FreeQueue();

    m_app.RunMailCycle(CycleKind::WithFetch);

    // Only the accepted mail counts as delivered at the relay; the refused recipient leaves no
    // completed transaction.
    ASSERT_EQ(relay.Delivered().size(), 1u);
    EXPECT_EQ(relay.Delivered()[0].accepted, std::vector<std::string>{"kunde@example.org"});
    // Exchange got the bounce, for the postmaster.
    ASSERT_EQ(m_smtp.Delivered().size(), 1u);
    // The bounce arises while outgoing mail is being sent, yet it must reach Exchange without
    // waiting for another cycle.
    EXPECT_EQ(m_smtp.Delivered()[0].accepted, std::vector<std::string>{"postmaster@firma.test"});
    EXPECT_EQ(DeliveredSubjects(), std::vector<std::string>{"Could not send attached message"});
    // The sent mail, the refused mail and the bounce must all have given up their files.
    EXPECT_TRUE(MessageFiles().empty());
}

TEST_F(MailCycleTest, AFailingMailboxFailsAloneAndTheRestStillRuns)
{
    const std::string good = NewUser();
    m_dovecot->AddMessage(good, Mail("good"));
    // The failing mailbox comes first, so the mail from the second proves that the fetch goes on
    // after an error. The stray file shows the same for the delivery step.
    AddMailbox("nobody", PickFreeLoopbackPort()); // refused
    AddMailbox(good);
    PutStrayMessage("queued");

    m_app.RunMailCycle(CycleKind::WithFetch);

    EXPECT_EQ(DeliveredSubjects(), (std::vector<std::string>{"good", "queued"}));
    EXPECT_EQ(m_dovecot->MessageCount(good), 0u);
    EXPECT_FALSE(m_app.m_bCycleRunning);
}

// An account that does not say where its mail goes (a single mailbox
// without its address, a reroute of unknown recipients to no address) is
// not fetched: its mail waits on the server, the log says why in each
// cycle, and nothing goes to the postmaster as a guess. Once the address is
// there, the mail goes to it.
TEST_F(MailCycleTest, AnAccountWithoutTheAddressItsMailGoesToIsNotFetched)
{
    // Each case breaks the account with empty, names the warning expected meanwhile, and repairs
    // the account with filled.
    const struct {
        const char* what;
        std::function<void(POP3_IMAP_Properties&)> empty;
        std::function<void(POP3_IMAP_Properties&)> filled;
        int line;
    } cases[] = {
        {"single mailbox",
         [](POP3_IMAP_Properties& a) {
             a.Distribute = 0;
             // A single blank has to count as no address, just like an empty string.
             a.Forward_all_to = " ";
         },
         [](POP3_IMAP_Properties& a) { a.Forward_all_to = "anna@firma.example"; }, TextId::SingleMailboxWithoutAddress},
        {"reroute of unknown recipients",
         [](POP3_IMAP_Properties& a) {
             // This case is repaired by switching the reroute off and not by entering an address,
             // so the mail then goes to its own recipient.
             a.Reroute_unknown = true;
             a.Reroute_unknown_to = "";
         },
         [](POP3_IMAP_Properties& a) { a.Reroute_unknown = false; }, TextId::RerouteWithoutAddress},
    };
    // The postmaster gets an address of its own, so a mail sent there as a guess could be
    // recognised.
    m_config.Postmaster = "postmaster@firma.example";
    m_config.Domains = {"firma.test"}; // the mails' recipient kollege@firma.test
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_config.Mailboxes.clear();
        m_log.lines.clear();
        const std::string user = NewUser();
        // The user name serves as the tag, which gives each case its own Message-ID; the second
        // mail cannot be taken for a copy of the first.
        m_dovecot->AddMessage(user, Mail(user));
        auto account = AddMailbox(user);
        c.empty(*account);
        const std::size_t before = m_smtp.Delivered().size();
        for (int cycle = 0; cycle < 2; ++cycle)
            m_app.RunMailCycle(CycleKind::WithFetch);
        EXPECT_EQ(m_dovecot->MessageCount(user), 1u);
        EXPECT_EQ(m_smtp.Delivered().size(), before) << "not to the postmaster either";
        // Two cycles must give exactly two lines. One would mean that the warning is suppressed
        // after its first appearance, and more that it is repeated within a cycle.
        EXPECT_EQ(std::count(m_log.lines.begin(), m_log.lines.end(), Text(c.line, user)), 2) << "once a cycle";
        // The events are not cleared between cases, but the text contains the user name, so
        // earlier cases do not add to this count.
        EXPECT_EQ(std::count(m_events.begin(), m_events.end(), Text(c.line, user)), 2);

        // Changes the object the configuration already holds, so the next cycle sees the repaired
        // account without a new mailbox being added.
        c.filled(*account);
        m_app.RunMailCycle(CycleKind::WithFetch);
        EXPECT_EQ(m_dovecot->MessageCount(user), 0u);
        ASSERT_EQ(m_smtp.Delivered().size(), before + 1);
        // Compares the recipients offered to the server, so an attempt to address the postmaster
        // alone would show even if it were refused.
        EXPECT_NE(m_smtp.Delivered().back().offered,
                  std::vector<std::string>{"postmaster@firma.example"});
    }
}

TEST_F(MailCycleTest, AMessageLeftFromAnInterruptedFetchIsDeliveredOnce)
{
    // A fetch that died left its file behind, and the server still holds
    // the message: both copies meet in the next cycle.
    const std::string user = NewUser();
    m_dovecot->AddMessage(user, Mail("twice"));
    AddMailbox(user);
    // The same tag gives the file and the server's copy the same Message-ID, by which the cycle
    // can tell that they are one message.
    PutStrayMessage("twice");

    m_app.RunMailCycle(CycleKind::WithFetch);

    EXPECT_EQ(DeliveredSubjects(), (std::vector<std::string>{"twice"}));
    EXPECT_TRUE(MessageFiles().empty());
}

TEST_F(MailCycleTest, DeliveryOnlyCycleContactsNoMailbox)
{
    const std::string user = NewUser();
    m_dovecot->AddMessage(user, Mail("stays"));
    AddMailbox(user);
    PutStrayMessage("queued");

    m_app.RunMailCycle(CycleKind::DeliverOnly);

    EXPECT_EQ(DeliveredSubjects(), (std::vector<std::string>{"queued"}));
    // The mail still lying on the server proves that the mailbox was not fetched; the stray file
    // alone went out.
    EXPECT_EQ(m_dovecot->MessageCount(user), 1u);
    EXPECT_TRUE(Logged(Text(TextId::MailQueryStarted)));
}

TEST_F(MailCycleTest, WithoutAnyMailboxTheQueueIsStillDelivered)
{
    PutStrayMessage("queued");
    m_app.RunMailCycle(CycleKind::WithFetch);
    // The missing mailbox is reported as a failed fetch step, and the cycle carries on to
    // delivery. The dial-up test takes this same line as evidence that a cycle ran.
    EXPECT_TRUE(Logged(Text(TextId::MailboxFetchFailed) + Text(TextId::NoMailboxHostConfigured)));
    EXPECT_FALSE(Logged(Text(TextId::MailQueryStarted)));
    EXPECT_EQ(DeliveredSubjects(), (std::vector<std::string>{"queued"}));
    EXPECT_TRUE(MessageFiles().empty());
}

TEST_F(MailCycleTest, GuardAndIdleFlag)
{
    PutStrayMessage("waits");
    // Stands in for a cycle already under way: the call has to return without a log line or a
    // delivery.
    m_app.m_bCycleRunning = true;
    m_app.RunMailCycle(CycleKind::WithFetch);
    EXPECT_TRUE(m_log.lines.empty());
    EXPECT_TRUE(m_smtp.Delivered().empty());
    // Cleared by hand, because the refused call leaves the flag of the supposed other cycle alone.
    m_app.m_bCycleRunning = false;

    m_app.m_bIdle = false;
    // Refused before anything is announced, so the log is still empty and the stray mail still
    // waits for the call that succeeds.
    EXPECT_FALSE(m_app.RunAnnouncedCycle(CycleKind::WithFetch));
    EXPECT_TRUE(m_log.lines.empty());

    m_app.m_bIdle = true;
    EXPECT_TRUE(m_app.RunAnnouncedCycle(CycleKind::WithFetch));
    ASSERT_GE(m_log.lines.size(), 2u);
    // The announcing call frames the cycle's own lines with a first and a last one, and leaves the
    // idle flag set for the next call.
    EXPECT_EQ(m_log.lines.front(), Text(TextId::MailCycleStarting));
    EXPECT_EQ(m_log.lines.back(), Text(TextId::MailCycleFinished));
    EXPECT_TRUE(m_app.m_bIdle);
    EXPECT_EQ(m_smtp.Delivered().size(), 1u);
}

TEST(CycleFlags, ScopesAndStepsSurviveExceptions)
{
    bool flag = false;
    try {
        // The scope object is destroyed while the exception unwinds, so the flag must be false
        // again once the handler has run.
        const FlagScope running(flag, true);
        EXPECT_TRUE(flag);
        throw std::runtime_error("boom");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(flag);

    Kavrin_Configuration config;
    MailProcessor mail(config);
    RecordingLog log;
    mail.SetLog(&log);
    int after = 0;
    // Three kinds of exception, three texts: a ccException gives its own message, a standard
    // exception appears in brackets after "Unknown Error", and anything else, here an int, gives
    // only "Unknown Error". Each returns false, and none leaves the step.
    EXPECT_FALSE(cycle::RunCycleStep(mail.Logger(), "step: ", [] { throw ccException("reason"); }));
    EXPECT_FALSE(cycle::RunCycleStep(mail.Logger(), "step: ", [] { throw std::runtime_error("what"); }));
    EXPECT_FALSE(cycle::RunCycleStep(mail.Logger(), "step: ", [] { throw 42; }));
    // A step that succeeds returns true and logs nothing, hence three lines from four steps.
    EXPECT_TRUE(cycle::RunCycleStep(mail.Logger(), "step: ", [&] { ++after; }));
    EXPECT_EQ(log.lines, (std::vector<std::string>{"step: reason", "step: Unknown Error (what)",
                                                   "step: Unknown Error"}));
    EXPECT_EQ(after, 1);
    // The log was declared after the processor and is destroyed before it, so the pointer is taken
    // back first.
    mail.SetLog(nullptr);
}

TEST_F(MailCycleTest, DialUpDecisions)
{
    // The fields from available to hangUpSucceeds set up the fake dialer and the configuration;
    // cycleRuns, calls and events are what the cycle must then produce.
    struct Case {
        const char* what;
        bool available;
        std::vector<DialupConnection> active;
        bool dialSucceeds;
        bool upAfterDial;
        bool noDisconnect;
        bool hangUpSucceeds;
        bool cycleRuns;
        std::vector<std::string> calls;
        std::vector<std::string> events;
    };
    // The fake records a dial with its entry, user and password, so this text has to match the DU_
    // settings made in the loop.
    const std::string dial = "dial isp kunde geheim";
    // A failed attempt still expects a hang-up, even when no dial-up program was available. None
    // is expected when DU_no_disconnect is set or when another connection was already up, since
    // the cycle did not open that one.
    const Case cases[] = {
        {"dials, cycles, hangs up", true, {}, true, true, false, true, true,
         {"available", "list", dial, "connected isp", "hangup isp"}, {}},
        {"stays connected when told", true, {}, true, true, true, true, true,
         {"available", "list", dial, "connected isp"}, {}},
        {"another entry is up: no dial, no hang-up", true, {{"other", "ppp0"}}, true, true, false, true, true,
         {"available", "list"}, {}},
        {"dial fails", true, {}, false, true, false, true, false,
         {"available", "list", dial, "hangup isp"}, {Text(TextId::DialUpFailed)}},
        {"dialled but not up", true, {}, true, false, false, true, false,
         {"available", "list", dial, "connected isp", "hangup isp"}, {Text(TextId::DialUpFailed)}},
        {"no dial-up program", false, {}, true, true, false, true, false, {"available", "hangup isp"},
         {Text(TextId::DialUpLibraryLoadFailed), Text(TextId::DialUpFailed)}},
        {"hang-up fails", true, {}, true, true, false, false, true,
         {"available", "list", dial, "connected isp", "hangup isp"}, {Text(TextId::HangUpFailed)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh fake for each case, so its list of calls starts empty.
        FakeDialerInstalled dialer;
        dialer->available = c.available;
        dialer->active = c.active;
        dialer->dialSucceeds = c.dialSucceeds;
        dialer->upAfterDial = c.upAfterDial;
        dialer->hangUpSucceeds = c.hangUpSucceeds;
        m_config.Use_Dialup = true;
        m_config.DU_Connection = "isp";
        m_config.DU_Username = "kunde";
        m_config.DU_Password = "geheim";
        m_config.DU_no_disconnect = c.noDisconnect;
        // Set again for each case, because a cycle that runs clears it and one that cannot dial
        // must leave it set.
        m_state.m_bForceAvUpdate = true;
        m_log.lines.clear();
        m_events.clear();
        // A cycle that ran in an earlier case has left this file behind; without removing it, a
        // failed dial would seem to have written it.
        fs::remove(m_folder / "msgids.tmp");

        m_app.RunMailCycle(CycleKind::WithFetch);

        EXPECT_EQ(dialer->calls, c.calls);
        EXPECT_EQ(m_events, c.events);
        // No mailbox is configured here, so the error of the fetch step shows whether the cycle
        // got past dialling.
        EXPECT_EQ(Logged(Text(TextId::MailboxFetchFailed) + Text(TextId::NoMailboxHostConfigured)), c.cycleRuns);
        // A cycle that could not dial touches no state file and keeps the
        // forced antivirus check for the next one.
        EXPECT_EQ(fs::exists(m_folder / "msgids.tmp"), c.cycleRuns);
        EXPECT_EQ(m_state.m_bForceAvUpdate, !c.cycleRuns);
        EXPECT_EQ(Logged(Text(TextId::DialUpFailed)), !c.cycleRuns);
        EXPECT_EQ(Logged(Text(TextId::HangUpFailed)), !c.hangUpSucceeds);
        EXPECT_FALSE(m_app.m_bCycleRunning);
    }
}

TEST_F(MailCycleTest, ABrokenDialUpLayerEndsTheCycleWithoutLeavingItRunning)
{
    FakeDialerInstalled dialer;
    // The exception comes while the cycle is still looking for open connections, before any
    // dialling.
    dialer->throwOnList = true;
    m_config.Use_Dialup = true;
    m_config.DU_Connection = "isp";
    // True only says that the cycle was started; the failure inside it is logged and does not
    // reach the caller. Both flags must be back in place, or later cycles would be refused.
    EXPECT_TRUE(m_app.RunAnnouncedCycle(CycleKind::WithFetch));
    EXPECT_FALSE(m_app.m_bCycleRunning);
    EXPECT_TRUE(m_app.m_bIdle);
    EXPECT_TRUE(Logged(Text(TextId::DialUpStepFailed) + "Unknown Error (the connection list broke)"));
}

TEST(ScheduleMatch, WeekdayHourMinute)
{
    Kavrin_Configuration config;
    MailProcessor mail(config);
    // Weekdays in the schedule count from Monday = 0 to Sunday = 6, whereas std::tm has Sunday =
    // 0. A Sunday must therefore become (0 + 6) % 7 = 6.
    auto add = [&](int weekday, int hour, int minute) {
        auto t = std::make_shared<Scheduletime>();
        t->Weekday = weekday;
        t->Hour = hour;
        t->Minute = minute;
        config.Schedule.push_back(t);
    };
    auto at = [](int day, int hour, int minute, int second) {
        std::tm t{};
        t.tm_year = 2024 - 1900;
        t.tm_mon = 2; // March 2024: the 3rd is a Sunday, the 4th a Monday
        t.tm_mday = day;
        t.tm_hour = hour;
        t.tm_min = minute;
        t.tm_sec = second;
        // -1 leaves it to mktime to work out daylight saving time, so the given hour is taken as
        // local wall-clock time in any zone.
        t.tm_isdst = -1;
        return std::mktime(&t);
    };
    EXPECT_FALSE(mail.IsScheduledTime(at(3, 8, 0, 0))); // no entry
    add(0, 8, 0);  // Monday 08:00
    add(6, 23, 59); // Sunday 23:59
    add(2, 12, 30); // Wednesday 12:30
    // The Monday entry has weekday 0, which is also Sunday's number in std::tm; a comparison
    // without conversion would match here by mistake.
    EXPECT_FALSE(mail.IsScheduledTime(at(3, 8, 0, 0))); // Sunday 08:00 is not Monday
    add(6, 8, 0);
    EXPECT_TRUE(mail.IsScheduledTime(at(3, 8, 0, 0)));
    EXPECT_TRUE(mail.IsScheduledTime(at(3, 8, 0, 59))); // seconds do not count
    EXPECT_TRUE(mail.IsScheduledTime(at(4, 8, 0, 30)));
    // One minute late is already no match, since the minute has to be equal and not merely
    // reached.
    EXPECT_FALSE(mail.IsScheduledTime(at(4, 8, 1, 0)));
    EXPECT_TRUE(mail.IsScheduledTime(at(3, 23, 59, 0)));
    // 6 March 2024 is a Wednesday, number 3 in std::tm and (3 + 6) % 7 = 2 in the schedule. The
    // same time on Thursday the 7th must not match.
    EXPECT_TRUE(mail.IsScheduledTime(at(6, 12, 30, 0)));
    EXPECT_FALSE(mail.IsScheduledTime(at(7, 12, 30, 0)));
}

} // namespace
} // namespace kavrin::test
