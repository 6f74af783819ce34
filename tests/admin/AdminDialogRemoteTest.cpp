// The main dialog against scripted line-protocol servers on loopback: the
// live log, the cycle command, the configuration round trip with a log line
// among the replies and a refused piece, and the failures that must leave
// the program running.
#include "admin/dialog/CKavrinAdminDlg.h"
#include "admin/dialog/Dia_Communication_Progress.h"
#include "admin/pump/QtPumpBackend.h"
#include "core/FormatResourceMessage.h"
#include "core/config/ConfigText.h"
#include "core/config/ConfigTransfer.h"
#include "core/FormatText.h"
#include "res/TextIds.h"
#include "admin/dialog/AdminTexts.h"
#include "core/archive/UniqueFd.h"
#include "net/admin/AdminProtocol.h"
#include "tests/platform/RegistryTestFolder.h"
#include "tests/support/ScriptedLineServer.h"
#include "tests/support/TempFolder.h"

#include <QApplication>
#include <QListWidget>
#include <QProgressBar>
#include <QTimer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace kavrin::adminui {
namespace {

using test::ScriptedLineServer;
using Session = ScriptedLineServer::Session;

// Opens the real admin dialog, presses its buttons and compares what came of it with three
// records: the bytes a scripted server received, the message boxes shown and the text of the log
// view. Small helpers build the server's script steps from a request and its reply, so a script
// doubles as the expected order of the protocol. The fixture gives the dialog a temporary run
// folder and this class, which answers boxes and modal sheets at once, so no test waits for a
// person. Most checks of received bytes first wait until the server's conversation has ended. The
// last test plays the local service over a Unix socket instead.
class AnsweringSeams : public configui::UiSeams {
public:
    std::vector<std::string> messages;
    // The answer RunDialog gives. With true a press on Configure goes on from the download to the
    // upload; with false it ends as if the sheet had been dismissed.
    bool acceptSheet = true;
    // Lets a test prove that a press got as far as a sheet, although none is drawn.
    int sheetsRun = 0;
    // Called as each message box opens.
    std::function<void()> onMessage;
    // Returns at once, so the caller goes on as if the box had been confirmed. The text is stored
    // before onMessage runs, so the hook already finds it in messages; the hook runs while the
    // caller is still inside its call.
    void ShowMessage(QWidget*, const std::string& text, const std::string&, configui::MessageIcon) override
    {
        messages.push_back(text);
        if (onMessage)
            onMessage();
    }
    std::optional<std::string> ChooseFile(QWidget*, const std::string&, const std::string&, bool) override
    {
        return std::nullopt;
    }
    // The dialog passed in is not executed, so its fields keep what the caller put there. An
    // accepted sheet therefore means an unchanged configuration, and uploads can be compared with
    // the downloaded pieces.
    bool RunDialog(QDialog&) override
    {
        ++sheetsRun;
        return acceptSheet;
    }
};

// The empty line at the end belongs to the greeting: it shows up as the double line break in the
// log text that LiveLogAndCycleCommand expects.
constexpr const char* kGreeting = "Verbunden mit Kavrin Dienst auf testhost, Port 22773.\r\n\r\n";

// Reads exactly `command` and sends `reply`.
ScriptedLineServer::Step Answer(std::string command, std::string reply)
{
    // Copies are captured because the step runs after this function has returned and its
    // parameters are gone.
    return [command, reply](Session& s) {
        // Requests such as "d999A" carry no line end, so the expected length is what delimits
        // them. The reply goes out only after the whole request matched, which makes a script
        // enforce request, reply, request in that order.
        const auto got = s.ReadBytes(command.size());
        if (got != command) {
            s.Fail("expected " + command + ", got " + got.value_or("<nothing>"));
            return false;
        }
        return s.Send(reply);
    };
}

// Reads exactly `command` and answers nothing.
ScriptedLineServer::Step Unanswered(std::string command)
{
    return [command](Session& s) {
        // An empty optional compares unequal to any string, so a read that brought nothing takes
        // this branch as well as a wrong command.
        if (s.ReadBytes(command.size()) != command) {
            s.Fail("expected " + command);
            return false;
        }
        return true;
    };
}

// The form in which a piece travels both ways: its text, then the suffix computed from that text.
// Replies to a download add "\r" after it, while upload requests are expected without a line end.
std::string Wire(const std::string& piece) { return piece + CheckSuffix(piece); }

// Pieces of a configuration that the sheet accepts as it is.
std::vector<std::string> ConfigurationPieces()
{
    // Everything but the postmaster keeps its default. The address also serves as a marker: the
    // round trip test looks for it in the dialog after the download.
    Kavrin_Configuration original;
    original.Postmaster = "postmaster@firma.example";
    return SplitConfigText(BuildConfigText(original));
}

// A service that hands out `pieces` on the download.
ScriptedLineServer::Script& Download(ScriptedLineServer::Script& script, const std::vector<std::string>& pieces)
{
    // One request more than there are pieces is scripted, and "..." answers it as the end mark.
    // With two pieces the requests are d999A, d998A (answered "002"), d000A, d001A and d002A. The
    // script is returned so that a caller can chain the upload's steps to it.
    script.Then(Answer("d999A", "OK\r")).Then(Answer("d998A", FormatText("%03d\r", pieces.size())));
    for (std::size_t i = 0; i < pieces.size(); ++i)
        script.Then(Answer(FormatText("d%03dA", i), Wire(pieces[i]) + "\r"));
    return script.Then(Answer(FormatText("d%03dA", pieces.size()), "...\r"));
}

// What the download above sends.
std::string DownloadRequests(std::size_t pieces)
{
    // Must stay in step with Download. The loop runs up to and including the piece count because
    // the request answered with "..." is sent too: for 2 the result is
    // "d999Ad998Ad000Ad001Ad002A".
    std::string requests = "d999Ad998A";
    for (std::size_t i = 0; i <= pieces; ++i)
        requests += FormatText("d%03dA", i);
    return requests;
}

class AdminDialogRemote : public ::testing::Test {
protected:
    // Runs before the test body, so the backend is in place on this thread before a dialog is
    // created.
    void SetUp() override { QtPumpBackend::InstallOnThisThread(); }

    // Adding the entry is enough to start the connection; tests wait for the greeting without
    // selecting anything. The port is one option for the whole dialog, so servers at different
    // addresses have to share it. The dialog keeps a pointer to m_seams, which as a fixture member
    // outlives the dialogs that are local to a test.
    std::unique_ptr<CKavrinAdminDlg> Open(unsigned port)
    {
        auto dialog = std::make_unique<CKavrinAdminDlg>(
            CKavrinAdminDlg::Options{m_run.path().string() + "/", port, false, &m_seams});
        dialog->show();
        dialog->AddServer("testhost \\ 127.0.0.1");
        return dialog;
    }
    static bool LogHas(CKavrinAdminDlg& dialog, const QString& text)
    {
        // Serves Qt's events while it waits, for at most 10 seconds, and yields false after that.
        // The match is a substring, so "Verbunden" is enough to tell that the greeting has
        // arrived.
        return QTest::qWaitFor([&] { return dialog.LogView()->toPlainText().contains(text); }, 10000);
    }

    test::TempFolder m_run;
    AnsweringSeams m_seams;
};

TEST_F(AdminDialogRemote, LiveLogAndCycleCommand)
{
    // The second log line is sent in parts, so the view has to join what arrives before it shows a
    // line.
    ScriptedLineServer server(ScriptedLineServer::Script()
                                  .Send(kGreeting)
                                  .Send("Mon Jan  1 10:00:00 2024: erste Zeile\r\n")
                                  .SendPartial("Mon Jan  1 10:00:01 2024: zweite Zeile\r\n", 7, 30)
                                  .Then([](Session& s) { return s.ReadBytes(1) == std::optional<std::string>("t"); }),
                              {.maxConnections = 1, .drainAfterScript = false});
    auto dialog = Open(server.Port());
    ASSERT_TRUE(LogHas(*dialog, "zweite Zeile"));
    // Compares the whole text, not a part: CR LF has become a single line break, the greeting's
    // empty line is kept, and nothing follows the last line.
    EXPECT_EQ(dialog->LogView()->toPlainText().toStdString(),
              "Verbunden mit Kavrin Dienst auf testhost, Port 22773.\n\n"
              "Mon Jan  1 10:00:00 2024: erste Zeile\nMon Jan  1 10:00:01 2024: zweite Zeile");
    EXPECT_TRUE(dialog->StartButton()->isEnabled());
    QTest::mouseClick(dialog->StartButton(), Qt::LeftButton);
    // The click returns before the server has necessarily read the byte; what it received is final
    // once the conversation has ended.
    ASSERT_TRUE(server.WaitForConversations(1));
    EXPECT_EQ(server.ReceivedOn(0), "t");
    EXPECT_TRUE(server.Failures().empty());
}

// A watcher says nothing else for minutes: its no-operation keeps the
// service from taking it for a connection left idle. It goes out alone,
// each time the interval has passed since the last thing sent.
TEST_F(AdminDialogRemote, AWatchingDialogSendsItsKeepAliveAlone)
{
    ScriptedLineServer server(ScriptedLineServer::Script()
                                  .Send(kGreeting)
                                  .Then([](Session& s) { return s.ReadBytes(1) == std::optional<std::string>("l"); })
                                  .Then([](Session& s) { return s.ReadBytes(1) == std::optional<std::string>("l"); }),
                              {.maxConnections = 1, .drainAfterScript = false});
    // Written out instead of calling Open because the interval must be set before the dialog is
    // built. 300 ms keeps the wait for two signs of life short.
    CKavrinAdminDlg::Options options{m_run.path().string() + "/", server.Port(), false, &m_seams};
    options.keepAliveMs = 300;
    CKavrinAdminDlg dialog(std::move(options));
    dialog.show();
    dialog.AddServer("testhost \\ 127.0.0.1");
    ASSERT_TRUE(LogHas(dialog, "Verbunden"));
    // The dialog's timer runs while the test waits with Qt's events served.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.Finished() >= 1; }, 20000)) << server.ReceivedOn(0);
    // Two intervals bring two single bytes. Anything else sent along with them, a line end for
    // instance, would show up here.
    EXPECT_EQ(server.ReceivedOn(0), "ll");
    EXPECT_TRUE(server.Failures().empty()) << server.Failures().front();
}

TEST_F(AdminDialogRemote, AnotherEntryClosesTheConnectionAndComingBackConnectsAnew)
{
    // The script is played anew on each connection, and two are allowed: the first one and the one
    // made on coming back.
    ScriptedLineServer first(ScriptedLineServer::Script().Send(kGreeting).WaitForPeerClose(),
                             {.maxConnections = 2});
    // Listens on the first server's port at a second loopback address, since the dialog uses the
    // same port for all its entries.
    ScriptedLineServer second(
        ScriptedLineServer::Script().Send("Verbunden mit Kavrin Dienst auf zweiter, Port 22773.\r\n").WaitForPeerClose(),
        {.port = first.Port(), .address = "127.0.0.2", .maxConnections = 1});
    auto dialog = Open(first.Port());
    ASSERT_TRUE(LogHas(*dialog, "auf testhost"));
    dialog->AddServer("zweiter \\ 127.0.0.2");
    auto select = [&](const QString& entry) {
        // An ASSERT leaves only the function it stands in, here this lambda. A missing entry is
        // reported and keeps front() from being called on an empty list, but the test itself runs
        // on.
        const auto items = dialog->ServerList()->findItems(entry, Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1);
        dialog->ServerList()->setCurrentItem(items.front());
    };
    select("zweiter \\ 127.0.0.2");
    EXPECT_TRUE(first.WaitForConversations(1)) << "the first connection is closed";
    ASSERT_TRUE(LogHas(*dialog, "auf zweiter"));
    select("testhost \\ 127.0.0.1");
    EXPECT_TRUE(second.WaitForConversations(1));
    // Two greetings are counted because the log view keeps its earlier text when another entry is
    // chosen; a plain search would be satisfied by the first one.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->LogView()->toPlainText().count("auf testhost") == 2; }, 10000))
        << "a new connection gets the greeting again";
    EXPECT_EQ(first.Accepted(), 2);
}

TEST_F(AdminDialogRemote, ConfigurationRoundTripSurvivesLogLinesAndRefusals)
{
    const auto pieces = ConfigurationPieces();
    // With a single piece the loop from 1 below would do nothing, and the round trip would not
    // show that pieces are asked for and sent in order.
    ASSERT_GE(pieces.size(), 2u);

    ScriptedLineServer::Script script;
    // Spelled out instead of using Download, because a log line has to go in front of the answer
    // to piece 0.
    script.Send(kGreeting).Then(Answer("d999A", "OK\r")).Then(Answer("d998A", FormatText("%03d\r", pieces.size())));
    // A log line arrives before the answer to piece 0: it is no answer.
    script.Then(Answer("d000A", "Mon Jan  1 10:00:02 2024: Abfrage startet\r\n" + Wire(pieces[0]) + "\r"));
    for (std::size_t i = 1; i < pieces.size(); ++i)
        script.Then(Answer(FormatText("d%03dA", i), Wire(pieces[i]) + "\r"));
    script.Then(Answer(FormatText("d%03dA", pieces.size()), "...\r"));
    script.Then(Answer("u997\n", "OK\r"));
    // The loop after this starts at 0 again, so the script expects "u000" with the same piece
    // twice: once answered NAK, once OK. A client that went on to "u001" after the refusal would
    // fail the second step.
    script.Then(Answer("u000" + Wire(pieces[0]), "NAK\r")); // refused once, sent again
    for (std::size_t i = 0; i < pieces.size(); ++i)
        script.Then(Answer(FormatText("u%03d", i) + Wire(pieces[i]), "OK\r"));
    // The order matters: u998 asks whether the whole text has arrived, u999 has it applied.
    script.Then(Answer("u998\n", "OK\r")).Then(Answer("u999\n", "OK\r"));
    ScriptedLineServer server(script, {.maxConnections = 1});

    auto dialog = Open(server.Port());
    ASSERT_TRUE(LogHas(*dialog, "Verbunden"));
    std::vector<std::string> statuses;
    // Called once for each transfer's progress window, while the press on Configure is still being
    // handled. That makes it the place to look at the dialog in the middle of a transfer.
    dialog->m_onProgress = [&](Dia_Communication_Progress& progress) {
        EXPECT_FALSE(dialog->ServerList()->isEnabled()); // locked while the transfer waits
        statuses.push_back(progress.windowTitle().toStdString());
        // A selection that reaches the list anyway (a discovery answer)
        // leaves the connection in use alone.
        dialog->AddServer("other \\ 127.0.0.2");
        const auto other = dialog->ServerList()->findItems("other \\ 127.0.0.2", Qt::MatchExactly);
        ASSERT_EQ(other.size(), 1);
        dialog->ServerList()->setCurrentItem(other.front());
        // The entry was really selected in the list, yet the transfer must go on over the old
        // connection; the scripted server would otherwise miss the requests that follow.
        EXPECT_TRUE(dialog->IsRemote());
    };
    QTest::mouseClick(dialog->ConfigureButton(), Qt::LeftButton);
    EXPECT_EQ(statuses.size(), 2u); // download and upload
    EXPECT_TRUE(m_seams.messages.empty()) << m_seams.messages.front();
    // The value exists only in the pieces the server handed out, so finding it here shows that the
    // download was put together and read into the dialog.
    EXPECT_EQ(dialog->Postmaster, "postmaster@firma.example");
    EXPECT_TRUE(server.Failures().empty()) << server.Failures().front();
    // After the transfer the live log goes on.
    EXPECT_TRUE(dialog->ServerList()->isEnabled());
    EXPECT_TRUE(dialog->ConfigureButton()->isEnabled());
}

TEST_F(AdminDialogRemote, FailuresAreShownAndTheProgramGoesOn)
{
    // A text that passes every check but is no configuration: text 223.
    {
        // The count is given as 000, yet one piece follows before "...". The reason expected in
        // the log is built from these numbers, 0 and 1.
        ScriptedLineServer server(ScriptedLineServer::Script()
                                      .Send(kGreeting)
                                      .Then(Answer("d999A", "OK\r"))
                                      .Then(Answer("d998A", "000\r"))
                                      .Then(Answer("d000A", Wire("no configuration") + "\r"))
                                      .Then(Answer("d001A", "...\r")),
                                  {.maxConnections = 1});
        auto dialog = Open(server.Port());
        ASSERT_TRUE(LogHas(*dialog, "Verbunden"));
        QTest::mouseClick(dialog->ConfigureButton(), Qt::LeftButton);
        ASSERT_EQ(m_seams.messages.size(), 1u);
        EXPECT_EQ(m_seams.messages[0], FormatResourceMessage(TextId::AdminReceiveFailed));
        // The log says why, as a sentence of its own after the box's text.
        EXPECT_TRUE(dialog->LogView()->toPlainText().endsWith(
            QString::fromStdString(FormatResourceMessage(TextId::AdminReceiveFailed) + " Grund: " +
                                   FormatResourceMessage(TextId::AdminPiecesMissing, 0, 1))))
            << dialog->LogView()->toPlainText().toStdString();
        EXPECT_TRUE(dialog->ConfigureButton()->isEnabled());
    }
    // Cancel at once: nothing at all is sent.
    {
        // m_seams is shared by the blocks of this test, so texts left by an earlier block have to
        // go before the next one counts.
        m_seams.messages.clear();
        ScriptedLineServer server(ScriptedLineServer::Script().Send(kGreeting), {.maxConnections = 1});
        auto dialog = Open(server.Port());
        ASSERT_TRUE(LogHas(*dialog, "Verbunden"));
        // The click happens inside the callback, before the first request has gone out, which is
        // why even "d999A" must be missing from what the server received.
        dialog->m_onProgress = [](Dia_Communication_Progress& progress) { progress.CancelButton()->click(); };
        QTest::mouseClick(dialog->ConfigureButton(), Qt::LeftButton);
        EXPECT_TRUE(m_seams.messages.empty());
        // Destroying the dialog closes its connection, so the conversation can end and the check
        // on the received bytes covers all that was sent.
        dialog.reset();
        ASSERT_TRUE(server.WaitForConversations(1));
        EXPECT_EQ(server.ReceivedOn(0), "");
    }
    // The service went away: the cycle command's failure is logged.
    {
        ScriptedLineServer server(ScriptedLineServer::Script().Send(kGreeting).Close(), {.maxConnections = 1});
        auto dialog = Open(server.Port());
        ASSERT_TRUE(server.WaitForConversations(1));
        // The close reaches the dialog in its own time: a press before it
        // sends the command into the closing connection, one after it is
        // refused with a log line.
        const QString closed = QString::fromUtf8(FormatResourceMessage(TextId::ConnectionClosed).c_str());
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                // The button is pressed anew each time the condition is evaluated, so it does not
                // matter whether the first press came before or after the close was noticed.
                QTest::mouseClick(dialog->StartButton(), Qt::LeftButton);
                return dialog->LogView()->toPlainText().contains(closed);
            },
            10000));
    }
    // No service at that address: the connect failure is in the log.
    {
        unsigned closedPort = 0;
        {
            // The probe is given a port and frees it again at the end of the block. The number is
            // then a valid one on which nothing is listening.
            ScriptedLineServer probe(ScriptedLineServer::Script(), {.maxConnections = 1});
            closedPort = probe.Port();
        }
        auto dialog = Open(closedPort);
        EXPECT_FALSE(dialog->IsBusy());
        EXPECT_TRUE(dialog->ServerList()->isEnabled());
        // Compared without waiting: the failed connection must already be in the log, and the
        // dialog idle, when Open returns.
        EXPECT_EQ(dialog->LogView()->toPlainText().toStdString(),
                  FormatResourceMessage(TextId::HostUnreachable) + " (127.0.0.1)");
        // The buttons stay; what they ask of the refused connection fails
        // with a line, and the program goes on.
        m_seams.messages.clear();
        QTest::mouseClick(dialog->ConfigureButton(), Qt::LeftButton);
        EXPECT_EQ(m_seams.messages, std::vector<std::string>{FormatResourceMessage(TextId::AdminReceiveFailed)});
        QTest::mouseClick(dialog->StartButton(), Qt::LeftButton);
        EXPECT_TRUE(LogHas(*dialog, QString::fromUtf8(FormatResourceMessage(TextId::ConnectionClosed).c_str())));
        EXPECT_TRUE(dialog->ConfigureButton()->isEnabled());
    }
}

// Every percentage the progress dialogs of one press show.
struct ProgressValues {
    std::vector<int> values;
    void Watch(CKavrinAdminDlg& dialog)
    {
        // The callback keeps a pointer to this object, so it must still exist whenever the watched
        // dialog starts a transfer.
        dialog.m_onProgress = [this](Dia_Communication_Progress& progress) {
            auto* bar = progress.findChild<QProgressBar*>();
            ASSERT_NE(bar, nullptr);
            // The signal reports changes, so the value a bar starts with is not recorded. With the
            // bar as context the connection ends together with it.
            QObject::connect(bar, &QProgressBar::valueChanged, bar, [this](int value) { values.push_back(value); });
        };
    }
    [[nodiscard]] bool AllInRange() const
    {
        // Also true when no value was recorded, as can happen when a transfer fails before its bar
        // moves. The check rules out bad percentages; it does not prove progress.
        return std::all_of(values.begin(), values.end(), [](int v) { return v >= 0 && v <= 100; });
    }
};

TEST_F(AdminDialogRemote, APieceCountThatIsNoCountFailsTheDownloadWithoutADivisionByZero)
{
    const std::string piece = Wire("no configuration");
    struct Case {
        const char* name;
        std::string count;
        // -1 means that the count itself must be refused, so not even piece 0 is asked for. 0
        // means that the first piece request is answered with "..." at once.
        int piecesSent; // pieces the service hands out before "..."
    };
    for (const Case& c : {Case{"zero, then a piece", "000", 1}, Case{"zero, nothing", "000", 0},
                          Case{"fewer than sent", "001", 3}, Case{"letters", "abc", -1},
                          Case{"a sign", "-01", -1}, Case{"a blank", " 12", -1}, Case{"too short", "12", -1}}) {
        SCOPED_TRACE(c.name);
        m_seams.messages.clear();
        ScriptedLineServer::Script script;
        script.Send(kGreeting).Then(Answer("d999A", "OK\r")).Then(Answer("d998A", c.count + "\r"));
        std::string expected = "d999Ad998A";
        // Builds script and expected bytes together. For "001" with 3 pieces sent it runs from 0
        // to 3: d000A to d002A bring pieces, d003A brings "...". For -1 it does not run at all and
        // the expectation stays "d999Ad998A".
        for (int i = 0; i <= c.piecesSent; ++i) {
            const std::string request = FormatText("d%03dA", i);
            script.Then(Answer(request, i < c.piecesSent ? piece + "\r" : "...\r"));
            expected += request;
        }
        ScriptedLineServer server(script, {.maxConnections = 1});
        auto dialog = Open(server.Port());
        ASSERT_TRUE(LogHas(*dialog, "Verbunden"));
        ProgressValues progress;
        progress.Watch(*dialog);
        QTest::mouseClick(dialog->ConfigureButton(), Qt::LeftButton);
        ASSERT_EQ(m_seams.messages.size(), 1u);
        EXPECT_EQ(m_seams.messages[0], FormatResourceMessage(TextId::AdminReceiveFailed));
        EXPECT_TRUE(progress.AllInRange());
        EXPECT_TRUE(dialog->ConfigureButton()->isEnabled());
        dialog.reset();
        ASSERT_TRUE(server.WaitForConversations(1));
        EXPECT_EQ(server.ReceivedOn(0), expected) << "nothing is asked after the failure";
        EXPECT_TRUE(server.Failures().empty()) << server.Failures().front();
    }
}

TEST_F(AdminDialogRemote, AnUploadIsDoneOnlyWhenTheServiceConfirmsTheWholeTextAndAppliesIt)
{
    const auto pieces = ConfigurationPieces();
    // What the dialog must send before the final check. Every piece is answered OK in all cases,
    // so a case can fail only at u998 or u999.
    std::string uploads = "u997\n";
    for (std::size_t i = 0; i < pieces.size(); ++i)
        uploads += FormatText("u%03d", i) + Wire(pieces[i]);
    struct Case {
        const char* name;
        std::string checkReply; // to "u998"
        // An empty text also leaves the step for u999 out of the script and out of the expected
        // bytes, so a client that asked for applying after a failed check would be noticed.
        std::string applyReply; // to "u999"; empty: it must not be asked
        // The general failure text applies unless a case gives its own; only the last one does,
        // where the text after "NAK " must reach the box unchanged.
        std::string shown = FormatResourceMessage(TextId::AdminSendFailed);
    };
    // A service that says why it did not take the text: the box says the
    // same, not that the communication failed.
    const std::string reason = FormatResourceMessage(TextId::ConfigUploadNewer, 30, 29);
    for (const Case& c : {Case{"a piece is missing", "NAK\r", ""}, Case{"no answer to the check", "", ""},
                          Case{"applying refused", "OK\r", "NAK\r"},
                          Case{"applying refused with the reason", "OK\r", "NAK " + reason + "\r", reason}}) {
        SCOPED_TRACE(c.name);
        m_seams.messages.clear();
        ScriptedLineServer::Script script;
        Download(script.Send(kGreeting), pieces).Then(Answer("u997\n", "OK\r"));
        for (std::size_t i = 0; i < pieces.size(); ++i)
            script.Then(Answer(FormatText("u%03d", i) + Wire(pieces[i]), "OK\r"));
        // An empty reply stands for silence: the request is read and nothing comes back, so the
        // dialog has to give up waiting by itself.
        script.Then(c.checkReply.empty() ? Unanswered("u998\n") : Answer("u998\n", c.checkReply));
        if (!c.applyReply.empty())
            script.Then(Answer("u999\n", c.applyReply));
        ScriptedLineServer server(script, {.maxConnections = 1});
        auto dialog = Open(server.Port());
        ASSERT_TRUE(LogHas(*dialog, "Verbunden"));
        QTest::mouseClick(dialog->ConfigureButton(), Qt::LeftButton);
        ASSERT_EQ(m_seams.messages.size(), 1u);
        EXPECT_EQ(m_seams.messages[0], c.shown);
        EXPECT_TRUE(dialog->ConfigureButton()->isEnabled());
        dialog.reset();
        ASSERT_TRUE(server.WaitForConversations(1));
        // For the first case this is the download's requests, u997, all pieces and "u998\n", with
        // nothing after it. The comparison would also reveal a repeated piece or check.
        EXPECT_EQ(server.ReceivedOn(0),
                  DownloadRequests(pieces.size()) + uploads + "u998\n" + (c.applyReply.empty() ? "" : "u999\n"));
        EXPECT_TRUE(server.Failures().empty()) << server.Failures().front();
    }
}

TEST_F(AdminDialogRemote, CancelWhileAReplyIsAwaitedSendsNothingMore)
{
    const auto pieces = ConfigurationPieces();
    ASSERT_GE(pieces.size(), 2u);
    // Used both as the request the server leaves unanswered and as the last bytes it may have
    // received, so a resend after the cancel would break the final comparison.
    const std::string firstUpload = FormatText("u%03d", 0) + Wire(pieces[0]);
    ScriptedLineServer::Script script;
    Download(script.Send(kGreeting), pieces)
        .Then(Answer("u997\n", "OK\r"))
        .Then(Unanswered(firstUpload)); // the reply is late
    ScriptedLineServer server(script, {.maxConnections = 1});
    auto dialog = Open(server.Port());
    ASSERT_TRUE(LogHas(*dialog, "Verbunden"));
    int dialogs = 0;
    dialog->m_onProgress = [&](Dia_Communication_Progress& progress) {
        // The first window belongs to the download and is left alone. The timer has the progress
        // window as its context, so it does not fire into a window that has already been
        // destroyed.
        if (++dialogs == 2) // the upload's: Cancel once it waits
            QTimer::singleShot(500, &progress, [&progress] { progress.CancelButton()->click(); });
    };
    QTest::mouseClick(dialog->ConfigureButton(), Qt::LeftButton);
    EXPECT_TRUE(m_seams.messages.empty()) << "a cancel is no failure";
    EXPECT_TRUE(LogHas(*dialog, QString::fromStdString(FormatResourceMessage(TextId::AdminTransferCancelled))));
    EXPECT_TRUE(dialog->ConfigureButton()->isEnabled());
    dialog.reset();
    ASSERT_TRUE(server.WaitForConversations(1));
    EXPECT_EQ(server.ReceivedOn(0), DownloadRequests(pieces.size()) + "u997\n" + firstUpload);
    EXPECT_TRUE(server.Failures().empty()) << server.Failures().front();
}

// A download whose first reply comes only after the time-out: the error box
// stands alone (the progress window is gone), and the late "OK" that then
// arrives is no line of the live log, while the log lines after it are.
TEST_F(AdminDialogRemote, ALateAnswerAfterAFailedDownloadIsNoLogLineAndTheErrorBoxStandsAlone)
{
    // Set by the message hook on the test's thread and read by the server's script step; it ties
    // the late reply to the moment the box is open.
    std::atomic<bool> errorShown{false};
    ScriptedLineServer server(ScriptedLineServer::Script()
                                  .Send(kGreeting)
                                  .Then(Unanswered("d999A"))
                                  .Then([&errorShown](Session& s) {
                                      // Waits in steps of 10 ms for at most 30 seconds, so the
                                      // script still ends if the box never appears.
                                      for (int waited = 0; !errorShown && waited < 30000; waited += 10)
                                          std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                      return s.Send("OK\r") && s.Send("Mon Jan  1 10:00:03 2024: danach\r\n");
                                  })
                                  .WaitForPeerClose(),
                              {.maxConnections = 1});
    auto dialog = Open(server.Port());
    ASSERT_TRUE(LogHas(*dialog, "Verbunden"));
    std::vector<bool> progressShown;
    m_seams.onMessage = [&] {
        bool shown = false;
        // The cast yields null for other kinds of window, so shown becomes true only for a
        // progress window that is still visible at the moment the box opens.
        for (const QWidget* w : QApplication::topLevelWidgets())
            shown = shown || (dynamic_cast<const Dia_Communication_Progress*>(w) && w->isVisible());
        progressShown.push_back(shown);
        // Set last, after the windows were looked at, so the late "OK" cannot be sent before the
        // state of the screen has been recorded.
        errorShown = true;
    };
    QTest::mouseClick(dialog->ConfigureButton(), Qt::LeftButton);
    EXPECT_EQ(m_seams.messages, std::vector<std::string>{FormatResourceMessage(TextId::AdminReceiveFailed)});
    EXPECT_EQ(progressShown, std::vector<bool>{false});
    // "danach" is sent after "OK" on the same connection. Once it is in the view the "OK" has been
    // dealt with, and its absence below is a result, not a matter of timing.
    ASSERT_TRUE(LogHas(*dialog, "danach"));
    // Split into lines so that the check finds "OK" as a line of its own and not as part of some
    // other text.
    const QStringList lines = dialog->LogView()->toPlainText().split('\n');
    EXPECT_FALSE(lines.contains("OK")) << dialog->LogView()->toPlainText().toStdString();
}

// The service of this machine stops while its log is shown: the log view
// says so once, the cycle button is off, its configuration can still be
// edited in the registry, and when it runs again its log comes back.
TEST_F(AdminDialogRemote, TheLocalServiceStoppingIsShownAndItsConfigurationStaysEditable)
{
    test::RegistryTestFolder registry;
    // Lies in the same run folder that the dialog gets in its options, which is how the two find
    // each other.
    const std::string pipePath = m_run.path().string() + "/" + admin::kLogPipeName;
    auto listen = [&pipePath] {
        UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Cuts a path that does not fit sun_path and still ends it with a NUL; the run folder's
        // path has to be short enough for the socket to get the intended name.
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", pipePath.c_str());
        ::unlink(pipePath.c_str());
        // bind fails when the name already exists, hence the unlink before it. ADD_FAILURE records
        // the error without returning, which the fatal macros could not do in a lambda that
        // returns a value.
        if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd.Get(), 4) != 0)
            ADD_FAILURE() << "cannot listen on " << pipePath;
        return fd;
    };
    // The dialog connects on its timer: the events run while we wait.
    auto accept = [](const UniqueFd& listener) {
        // Polls with a time-out of 0, so the wait itself is left to Qt and the dialog's timer can
        // run. accept4 is called only when a connection is pending and so does not block;
        // otherwise -1 gives a descriptor that is not open, which the caller asserts on.
        pollfd wait{listener.Get(), POLLIN, 0};
        const bool waiting = QTest::qWaitFor([&] { return ::poll(&wait, 1, 0) == 1; }, 10000);
        return UniqueFd(waiting ? ::accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC) : -1);
    };
    const QString gone = QString::fromUtf8(texts::kLocalServiceGone);

    UniqueFd listener = listen();
    CKavrinAdminDlg dialog({m_run.path().string() + "/", 0, false, &m_seams});
    dialog.show();
    ASSERT_TRUE(dialog.IsLocal());
    UniqueFd service = accept(listener);
    ASSERT_TRUE(service.IsOpen());
    const std::string line = "Mon Jan  1 10:00:00 2024: läuft\n";
    // MSG_NOSIGNAL turns a connection the dialog has closed into a failed check here instead of a
    // SIGPIPE that ends the test program.
    ASSERT_EQ(::send(service.Get(), line.data(), line.size(), MSG_NOSIGNAL), static_cast<ssize_t>(line.size()));
    ASSERT_TRUE(LogHas(dialog, "läuft"));
    EXPECT_TRUE(dialog.StartButton()->isEnabled());

    // Connection, listener and name all go before events are served again, so a new attempt by the
    // dialog finds nothing to connect to.
    service.Reset();
    listener.Reset();
    ::unlink(pipePath.c_str());
    ASSERT_TRUE(LogHas(dialog, gone));
    EXPECT_FALSE(dialog.StartButton()->isEnabled());
    ASSERT_TRUE(dialog.ConfigureButton()->isEnabled());
    // The sheet is dismissed this time: the point is that it opens without a running service,
    // which sheetsRun shows.
    m_seams.acceptSheet = false;
    QTest::mouseClick(dialog.ConfigureButton(), Qt::LeftButton);
    EXPECT_EQ(m_seams.sheetsRun, 1);
    EXPECT_TRUE(m_seams.messages.empty()) << m_seams.messages.front();

    // Same name as before, so the dialog has to come back by itself; nothing in the test selects
    // the entry or presses a button for it.
    listener = listen();
    service = accept(listener);
    ASSERT_TRUE(service.IsOpen()) << "the log pipe is opened again";
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.StartButton()->isEnabled(); }, 10000));
    // However often the dialog tried to connect in the meantime, the notice must stand in the log
    // once for the whole absence.
    EXPECT_EQ(dialog.LogView()->toPlainText().count(gone), 1);
}

} // namespace
} // namespace kavrin::adminui
