// The run loop: start-up, passes (log trim at a day change, message pump, a
// cycle an administrator asked for, once-a-minute block with the cycle
// decision, a parked configuration text), shutdown. Between passes the loop
// sleeps until something is to be done: an event of its pump (a socket, an
// administrator's command, a nudge from the control thread) or the next
// minute. The stop flag is looked at only between passes, so a running cycle
// always finishes and saves its state first.
#include "service/app/CKavrinSrvApp.h"

#include "core/FormatResourceMessage.h"
#include "core/config/ReloadRequest.h"
#include "core/registry/RegistryValueFunctions.h"
#include "mail/av/AntivirusEngine.h"
#include "mail/cycle/CycleStep.h"
#include "mail/message/MessagePause.h"
#include "net/http/HttpGet.h"
#include "net/tls/CAsyncSslSocketLayer.h"
#include "platform/LocalAddresses.h"
#include "platform/ProgramFolder.h"
#include "platform/control/ControlSocket.h"
#include "platform/dialer/Dialer.h"
#include "platform/files/FreeSpace.h"
#include "platform/pump/MessagePump.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryTransaction.h"
#include "service/app/CycleDecision.h"
#include "service/app/NextMinuteCheck.h"
#include "service/control/ServiceControl.h"
#include "service/events/ServiceEvents.h"

#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t kMaxLocalAddresses = 20;
// After a failed pass a request that is still waiting is tried again this
// much later, not in a tight loop.
constexpr int kRetryAfterFailureMs = 100;

// Room a start needs in a folder it writes to: the registry's log and index
// files, the log and the state files.
constexpr std::uint64_t kRoomToStart = 256u << 10;

// The first of `folders` whose disk lacks the room to start, with the room
// left in words.
std::optional<std::pair<std::string, std::string>> FullFolder(const std::vector<std::string>& folders)
{
    for (const std::string& folder : folders) {
        if (kavrin::NoRoomOn(folder, kRoomToStart))
            return std::pair{folder, kavrin::RoomText(kavrin::FreeBytesOn(folder).value_or(0))};
    }
    return std::nullopt;
}

int LocalField(std::time_t when, int std::tm::*field)
{
    std::tm local{};
    ::localtime_r(&when, &local);
    return local.*field;
}

} // namespace

bool CKavrinSrvApp::StartService(std::string& error)
{
    // The log settings first, so that the writer works before the full load.
    m_config.Current_Logfile_Date = GetRegistryString("Kavrin", "General", "Current_Logfile_Date", "old");
    m_config.Logfileoption = static_cast<int>(GetRegistryDWORD("Kavrin", "General", "Logfileoption", 0));
    std::string pipeError;
    const bool pipeStarted = StartLogPipe(pipeError);

    std::setlocale(LC_ALL, "C");
    std::string& programFolder = m_config.ProgramFolder;
    programFolder = kavrin::ProgramFolder();
    std::error_code ec;
    std::string& startDirectory = m_config.StartDirectory;
    startDirectory = std::filesystem::current_path(ec).string();
    if (startDirectory.empty() || startDirectory.back() != '/')
        startDirectory += '/';
    if (::chdir(programFolder.c_str()) != 0) {
        error = FormatResourceMessage(TextId::ProgramFolderUnusable, programFolder, std::strerror(errno));
        return false;
    }
    m_log.SetFolder(programFolder);
    {
        // Without its registry file the service would run on defaults and
        // write nothing back: refuse to start instead.
        kavrin::RegistryTransaction probe;
        if (!probe.active()) {
            // A full disk makes the file fail as if it were broken: say which.
            const std::string registryFolder = std::filesystem::path(kavrin::RegistryPath()).parent_path().string();
            if (const auto full = FullFolder({registryFolder, programFolder})) {
                error = FormatResourceMessage(TextId::NoSpaceLeftOn, full->first, full->second);
                WriteLogLine(FormatResourceMessage(TextId::ServiceCannotStart, error));
            } else {
                error = FormatResourceMessage(TextId::RegistryFileUnopenable, kavrin::RegistryPath());
            }
            return false;
        }
    }

    // Texts of the TLS engine that belong to no session go to our log.
    CAsyncSslSocketLayer::SetDiagnosticSink([this](std::string_view text) { WriteLogLine(std::string(text)); });

    m_bCountingPauses = kavrin::CountFixedPausesIfAsked();
    WriteLogLine(FormatResourceMessage(TextId::StartingKavrin));
    if (!pipeStarted)
        WriteLogLine(FormatResourceMessage(TextId::LogPipeUnavailable) + pipeError);
    // The service runs on without room (its delivery makes some), but the
    // administrator learns at once why nothing new arrives.
    if (const auto full = FullFolder({programFolder})) {
        const std::string text = FormatResourceMessage(TextId::StartingWithoutSpace, full->first, full->second);
        std::fprintf(stderr, "KavrinSrv: %s\n", text.c_str());
        WriteLogLine(text);
    }
    kavrin::config::LoadAnsweringReloadRequest(m_config);
    m_mail.ConfigurationLoaded();
    if (m_config.Enable_Eventlog)
        kavrin::WriteEventInfo(FormatResourceMessage(TextId::ServiceStarted));
    m_mail.LoadQueue();
    m_mail.LoadIpCache();

    const std::time_t now = m_now();
    m_mail.m_bIdle = true;
    m_timeLastMinute = now;
    m_timeLastCycle = now;
    m_mail.m_bCycleRunning = false;
    OpenAdminChannel();
    m_mail.RecordEngineVersion();
    if (m_config.Enable_Antivirus == kavrin::av::kBuiltInEngine && !AntivirusStartFailure().empty())
        WriteLogLine(kavrin::av::EngineNotStartedText());
    ProbeConnection(&m_logSink, m_config.External_source_IP, m_config.UseHTTPProxy, m_config.HTTPProxy,
                    m_config.HTTPProxyPort);
    m_mail.SaveQueue();
    m_mail.FreeQueue();
    m_mail.State().m_bForceAvUpdate = true;
    m_nLastDay = 0;
    return true;
}

bool CKavrinSrvApp::StartLogPipe(std::string& error)
{
    try {
        m_logRelay = std::make_unique<kavrin::LogRelay>(m_logSink);
        m_logPipe = std::make_unique<kavrin::LogPipeServer>(m_log, kavrin::ControlSocket::RunFolder(),
                                                            m_logRelay->MakePoster());
        return true;
    } catch (const std::exception& e) {
        // The service runs on without it; the TCP channel still shows the log.
        error = e.what();
        return false;
    }
}

void CKavrinSrvApp::OpenAdminChannel()
{
    m_strLocalAddress = kavrin::LocalIPv4Addresses();
    if (m_strLocalAddress.size() > kMaxLocalAddresses)
        m_strLocalAddress.resize(kMaxLocalAddresses);
    if (!m_strLocalAddress.empty())
        m_adminChannel.Open(m_config.Internal_source_IP, kavrin::AdminChannel::PortsFromEnvironment());
}

bool CKavrinSrvApp::RunPass()
{
    return kavrin::cycle::RunCycleStep(m_mail.Logger(), FormatResourceMessage(TextId::RunLoopPassFailed),
                                       [this] { PassSteps(); });
}

void CKavrinSrvApp::PassSteps()
{
    const std::time_t now = m_now();
    const int day = LocalField(now, &std::tm::tm_mday);
    if (day != m_nLastDay) {
        m_nLastDay = day;
        TrimLogFile(kavrin::LogWriter::kLogFileName, m_config.Max_Logfile_Length);
    }
    // Socket notifications, and with them an administrator's commands, are
    // handled in the pump; a cycle one of them asked for runs after it.
    (void)kavrin::ThisThreadPump().PumpMessages();
    if (const auto kind = m_cycles.Take())
        (void)m_mail.RunAnnouncedCycle(*kind);

    const std::time_t minuteNow = m_now();
    if (LocalField(minuteNow, &std::tm::tm_min) != LocalField(m_timeLastMinute, &std::tm::tm_min) ||
        m_bCycleNow)
        MinuteBlock(minuteNow);

    (void)m_configText.ApplyPending();
}

void CKavrinSrvApp::MinuteBlock(std::time_t now)
{
    m_timeLastMinute = now;
    m_adminChannel.ReportTurnedAway();
    // Outgoing mail need not wait for the next cycle (unless so configured).
    m_mail.CheckOutgoingQueue(false);
    if (kavrin::config::TakeReloadRequest(m_config)) {
        WriteLogLine(FormatResourceMessage(TextId::ReloadingConfiguration));
        m_mail.ConfigurationLoaded();
    }
    // A dial-up state that cannot be read gives no dial-up trigger; the
    // schedule and a cycle-now request still count.
    bool dialupTrigger = false;
    (void)kavrin::cycle::RunCycleStep(m_mail.Logger(), FormatResourceMessage(TextId::DialUpStateUnknown),
                                      [&] { dialupTrigger = DialupTrigger(); });
    if (!m_mail.m_bIdle)
        return;

    kavrin::CycleTriggers triggers;
    triggers.scheduleMode = m_config.Schedule_Mode;
    triggers.scheduledNow = m_config.Schedule_Mode == kavrin::kScheduleFixedTimes && m_mail.IsScheduledTime(now);
    triggers.elapsedMinutes = kavrin::ElapsedMinutes(now, m_timeLastCycle);
    triggers.waitMinutes = m_config.Schedule_Waittime;
    triggers.useDialup = m_config.Use_Dialup;
    triggers.dialupMinMinutes = m_config.DU_min_triger_when_active;
    triggers.dialupTrigger = dialupTrigger;
    triggers.cycleNow = m_bCycleNow;
    if (!kavrin::IsCycleDue(triggers))
        return;

    m_bCycleNow = false;
    (void)m_mail.RunAnnouncedCycle(kavrin::CycleKind::WithFetch);
    m_timeLastCycle = m_now();
}

bool CKavrinSrvApp::DialupTrigger()
{
    if (!m_config.Use_Dialup)
        return false;
    const auto dialer = kavrin::SystemDialer();
    if (!dialer->IsAvailable()) {
        if (m_config.Enable_Eventlog)
            kavrin::WriteEventWarning(FormatResourceMessage(TextId::DialUpLibraryLoadFailed));
        return false;
    }
    const auto connections = dialer->ActiveConnections();
    bool watched = false;
    for (const auto& c : connections)
        watched = watched || c.entry == m_config.DU_Connection;
    return (m_config.DU_triger_when_active && watched) ||
           (m_config.DU_triger_when_any_active && !connections.empty());
}

void CKavrinSrvApp::StopService()
{
    m_config.ClearSchedule();
    m_config.ClearMailboxes();
    m_mail.FreeSentList();
    m_mail.FreeQueue();
    m_config.ClearRules();
    m_config.ClearSpamservers();
    m_mail.FreeIpCache();
    m_mail.FreeUidList();
    m_config.ClearExchangedDomains();
    m_config.ClearWhitelist();
    m_config.ClearBlacklist();
    m_adminChannel.Close();
    m_logPipe.reset(); // the socket file goes with it
    if (m_config.Enable_Eventlog)
        kavrin::WriteEventInfo(FormatResourceMessage(TextId::ServiceStopped));
    if (m_bCountingPauses)
        std::fprintf(stderr, "fixed pauses counted: %lld ms\n", kavrin::CountedFixedPauseMilliseconds());
}

bool CKavrinSrvApp::RequestWaiting() const
{
    // A cycle-now request while a cycle runs waits for its end, as in the
    // minute block.
    return m_mail.m_bIdle && (m_bCycleNow || m_cycles.Pending());
}

bool CKavrinSrvApp::RunService(std::string& error)
{
    if (!StartService(error))
        return false;
    (void)kavrin::ReportServiceStatus(kavrin::ServiceState::Running);
    while (!kavrin::g_bStopRequested) {
        const bool passed = RunPass();
        if (kavrin::g_bStopRequested)
            break;
        // A request that came while the pass ran (its nudge was taken by a
        // wait inside the pass) is served by the next pass at once; after a
        // failed pass the loop waits a moment before it tries again.
        if (passed && RequestWaiting())
            continue;
        const int waitMs = passed ? kavrin::MillisecondsToNextMinute(std::chrono::system_clock::now()) : kRetryAfterFailureMs;
        // The next pass pumps what ended the wait.
        (void)kavrin::cycle::RunCycleStep(m_mail.Logger(), FormatResourceMessage(TextId::RunLoopPassFailed),
                                          [waitMs] { (void)kavrin::ThisThreadPump().WaitForMessage(waitMs); });
    }
    StopService();
    return true;
}
