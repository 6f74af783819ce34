// The run loop: start-up, one pass every 100 ms (log trim at a day change,
// message pump, once-a-minute block with the cycle decision, a parked
// configuration text), shutdown. The stop flag is looked at only between
// passes, so a running cycle always finishes and saves its state first.
#include "service/app/CKavrinSrvApp.h"

#include "core/FormatResourceMessage.h"
#include "core/config/ConfigTransfer.h"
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
#include "platform/pump/MessagePump.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryTransaction.h"
#include "service/app/CycleDecision.h"
#include "service/control/ServiceControl.h"
#include "service/events/ServiceEvents.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <unistd.h>

namespace {

constexpr int kPauseMs = 100;
constexpr std::size_t kMaxLocalAddresses = 20;
// A failure inside one pass is logged and the loop goes on: the service
// keeps running, and the next pass tries again.
constexpr const char* kPassFailed = "Run loop pass failed: ";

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
    Current_Logfile_Date = GetRegistryString("Kavrin", "General", "Current_Logfile_Date", "old");
    Logfileoption = static_cast<int>(GetRegistryDWORD("Kavrin", "General", "Logfileoption", 0));
    std::string pipeError;
    const bool pipeStarted = StartLogPipe(pipeError);

    std::setlocale(LC_ALL, "C");
    ProgramFolder = kavrin::ProgramFolder();
    std::error_code ec;
    StartDirectory = std::filesystem::current_path(ec).string();
    if (StartDirectory.empty() || StartDirectory.back() != '/')
        StartDirectory += '/';
    if (::chdir(ProgramFolder.c_str()) != 0) {
        error = "cannot use the program folder " + ProgramFolder + ": " + std::strerror(errno);
        return false;
    }
    m_log.SetFolder(ProgramFolder);
    {
        // Without its registry file the service would run on defaults and
        // write nothing back: refuse to start instead.
        kavrin::RegistryTransaction probe;
        if (!probe.active()) {
            error = "cannot open the registry file " + kavrin::RegistryPath();
            return false;
        }
    }

    // Texts of the TLS engine that belong to no session go to our log.
    CAsyncSslSocketLayer::SetDiagnosticSink([this](std::string_view text) { WriteLogLine(std::string(text)); });

    countingPauses_ = kavrin::CountFixedPausesIfAsked();
    WriteLogLine(FormatResourceMessage(TextId::StartingKavrin));
    if (!pipeStarted)
        WriteLogLine("Log pipe not available: " + pipeError);
    kavrin::config::LoadAnsweringReloadRequest(*this);
    ConfigurationLoaded();
    if (Enable_Eventlog)
        kavrin::WriteEventInfo(FormatResourceMessage(TextId::ServiceStarted));
    LoadQueue();
    LoadIpCache();

    const std::time_t now = m_now();
    m_bIdle = true;
    m_timeLastMinute = now;
    m_timeLastCycle = now;
    m_bCycleRunning = false;
    OpenAdminChannel();
    RecordEngineVersion();
    if (Enable_Antivirus == kavrin::av::kBuiltInEngine && !AntivirusStartFailure().empty())
        WriteLogLine(kavrin::av::EngineNotStartedText());
    ProbeConnection(m_pLog, External_source_IP, UseHTTPProxy, HTTPProxy, HTTPProxyPort);
    SaveQueue();
    FreeQueue();
    State().m_bForceAvUpdate = true;
    m_nLastDay = 0;
    return true;
}

bool CKavrinSrvApp::StartLogPipe(std::string& error)
{
    try {
        m_logRelay = std::make_unique<kavrin::LogRelay>(*this);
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
    m_nLocalAddresses = static_cast<int>(m_strLocalAddress.size());
    if (m_nLocalAddresses > 0)
        m_adminChannel.Open(Internal_source_IP, kavrin::AdminChannel::PortsFromEnvironment());
}

void CKavrinSrvApp::RunPass()
{
    (void)kavrin::cycle::RunCycleStep(Logger(), kPassFailed, [this] { PassSteps(); });
}

void CKavrinSrvApp::PassSteps()
{
    const std::time_t now = m_now();
    const int day = LocalField(now, &std::tm::tm_mday);
    if (day != m_nLastDay) {
        m_nLastDay = day;
        TrimLogFile(kavrin::LogWriter::kLogFileName, Max_Logfile_Length);
    }
    // Socket notifications, and with them an administrator's commands
    // (whose cycle runs right here), are handled in the pump.
    (void)kavrin::ThisThreadPump().PumpMessages();

    const std::time_t minuteNow = m_now();
    if (LocalField(minuteNow, &std::tm::tm_min) != LocalField(m_timeLastMinute, &std::tm::tm_min) ||
        m_bCycleNow)
        MinuteBlock(minuteNow);

    (void)ApplyPendingConfig(*this, m_bIdle, m_bConfigPending, m_strPendingConfig);
}

void CKavrinSrvApp::MinuteBlock(std::time_t now)
{
    m_timeLastMinute = now;
    // Outgoing mail need not wait for the next cycle (unless so configured).
    CheckOutgoingQueue(false);
    if (kavrin::config::TakeReloadRequest(*this)) {
        WriteLogLine(FormatResourceMessage(TextId::ReloadingConfiguration));
        ConfigurationLoaded();
    }
    // A dial-up state that cannot be read gives no dial-up trigger; the
    // schedule and a cycle-now request still count.
    bool dialupTrigger = false;
    (void)kavrin::cycle::RunCycleStep(Logger(), "Dial-up state unknown: ",
                                      [&] { dialupTrigger = DialupTrigger(); });
    if (!m_bIdle)
        return;

    kavrin::CycleTriggers triggers;
    triggers.scheduleMode = Schedule_Mode;
    triggers.scheduledNow = Schedule_Mode == 1 && IsScheduledTime(now);
    triggers.elapsedMinutes = kavrin::ElapsedMinutes(now, m_timeLastCycle);
    triggers.waitMinutes = Schedule_Waittime;
    triggers.useDialup = Use_Dialup;
    triggers.dialupMinMinutes = DU_min_triger_when_active;
    triggers.dialupTrigger = dialupTrigger;
    triggers.cycleNow = m_bCycleNow;
    if (!kavrin::IsCycleDue(triggers))
        return;

    m_bCycleNow = false;
    (void)RunAnnouncedCycle(0);
    m_timeLastCycle = m_now();
}

bool CKavrinSrvApp::DialupTrigger()
{
    if (!Use_Dialup)
        return false;
    const auto dialer = kavrin::SystemDialer();
    if (!dialer->IsAvailable()) {
        if (Enable_Eventlog)
            kavrin::WriteEventWarning(FormatResourceMessage(TextId::DialUpLibraryLoadFailed));
        return false;
    }
    const auto connections = dialer->ActiveConnections();
    bool watched = false;
    for (const auto& c : connections)
        watched = watched || c.entry == DU_Connection;
    return (DU_triger_when_active && watched) || (DU_triger_when_any_active && !connections.empty());
}

void CKavrinSrvApp::StopService()
{
    ClearSchedule();
    ClearMailboxes();
    FreeSentList();
    FreeQueue();
    ClearRules();
    ClearSpamservers();
    FreeIpCache();
    FreeUidList();
    ClearExchangedDomains();
    ClearWhitelist();
    ClearBlacklist();
    m_adminChannel.Close();
    m_logPipe.reset(); // the socket file goes with it
    if (Enable_Eventlog)
        kavrin::WriteEventInfo(FormatResourceMessage(TextId::ServiceStopped));
    if (countingPauses_)
        std::fprintf(stderr, "fixed pauses counted: %lld ms\n", kavrin::CountedFixedPauseMilliseconds());
}

bool CKavrinSrvApp::RunService(std::string& error)
{
    if (!StartService(error))
        return false;
    (void)kavrin::ReportServiceStatus(kavrin::ServiceState::Running);
    while (!kavrin::g_bStopRequested) {
        RunPass();
        if (kavrin::g_bStopRequested)
            break;
        (void)kavrin::cycle::RunCycleStep(Logger(), kPassFailed,
                                          [] { (void)kavrin::ThisThreadPump().SleepAndPump(kPauseMs); });
    }
    StopService();
    return true;
}
