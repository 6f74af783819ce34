// CKavrinSrvApp: the service's one application object. It holds the parts
// of the running service as members and hands each client the narrow part
// it needs, by reference:
//   the live configuration     Kavrin_Configuration (read by the others)
//   the log                    LogWriter, and the log sink of every socket
//                              and of the mail processing (ServiceLogSink)
//   the mail processing        MailProcessor, with the mail state
//   an administrator's cycle   AdminCycleRequest, the sessions' cycle trigger
//   the configuration text     ServiceConfigText, the sessions' text store
//   the administrator channel  AdminChannel, and the log pipe
// Its run loop prepares the process, then pumps the thread's messages
// (which drive every socket), runs a cycle an administrator asked for,
// checks once a minute whether a scheduled cycle is due and runs it, all on
// the same thread; between passes it sleeps until the next event, the next
// minute or a request from another thread. All mail, socket and configuration work of the
// running service happens on the thread that runs the loop; other threads
// only ask for a cycle (RequestCycleNow) and read the log backlog.
#pragma once

#include "core/config/Kavrin_Configuration.h"
#include "mail/MailProcessor.h"
#include "service/admin/AdminChannel.h"
#include "service/app/AdminCycleRequest.h"
#include "service/app/RunLoopWake.h"
#include "service/app/ServiceConfigText.h"
#include "service/app/ServiceLogSink.h"
#include "service/log/ConsoleLogSink.h"
#include "service/log/LogPipeServer.h"
#include "service/log/LogRelay.h"
#include "service/log/LogWriter.h"

#include <atomic>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CKavrinSrvApp {
public:
    CKavrinSrvApp();
    ~CKavrinSrvApp();
    CKavrinSrvApp(const CKavrinSrvApp&) = delete;
    CKavrinSrvApp& operator=(const CKavrinSrvApp&) = delete;

    // Merges the blacklist zones the maker publishes into the configuration
    // (in memory); nothing calls it. Never fails.
    void DownloadSpamServerList();

    // --- run loop ---------------------------------------------------------
    // Start-up, the loop until the stop flag is seen, shutdown. False when
    // the service could not start (the reason is in `error`).
    [[nodiscard]] bool RunService(std::string& error);
    // The start-up steps; false with the reason when the service cannot run.
    [[nodiscard]] bool StartService(std::string& error);
    // One pass of the loop without its closing wait (tests drive it). A
    // failure inside it is logged and ends only this pass; false then.
    bool RunPass();
    // The shutdown steps after the loop.
    void StopService();
    // The control thread's "cycle now": the next pass, which comes at once,
    // runs the minute block and a cycle (any thread).
    void RequestCycleNow()
    {
        m_bCycleNow = true;
        m_wake.Nudge();
    }
    // Ends the loop's wait, so that it looks at the stop flag now (any thread).
    void WakeRunLoop() { m_wake.Nudge(); }

    // --- log ----------------------------------------------------------------
    void TrimLogFile(const std::string& name, int maxKilobytes);
    // Control code 129: the backlog to every log-pipe reader (any thread).
    void ReplayLogToPipes();
    // Where the log pipe and the administrator channel plug in.
    [[nodiscard]] kavrin::LogWriter& Log() { return m_log; }
    // The log pipe while the service runs (null when it could not be made).
    [[nodiscard]] kavrin::LogPipeServer* LogPipe() { return m_logPipe.get(); }
    // The administrators' listener and discovery responder.
    [[nodiscard]] kavrin::AdminChannel& Admin() { return m_adminChannel; }

    // --- parts (the run loop's thread only) ----------------------------------
    [[nodiscard]] Kavrin_Configuration& Config() { return m_config; }
    [[nodiscard]] MailProcessor& Mail() { return m_mail; }
    [[nodiscard]] kavrin::ServiceConfigText& ConfigText() { return m_configText; }
    [[nodiscard]] kavrin::CycleTrigger& Cycles() { return m_cycles; }
    // Whether a cycle-now request waits for the next pass.
    [[nodiscard]] bool CycleNowRequested() const { return m_bCycleNow; }
    // End of the run loop's last scheduled cycle (an administrator's cycle
    // does not count).
    [[nodiscard]] std::time_t LastCycleEnd() const { return m_timeLastCycle; }
    // How many of the host's IPv4 addresses were found at start (at most 20).
    [[nodiscard]] int LocalAddressCount() const { return static_cast<int>(m_strLocalAddress.size()); }

    // The wall clock of the loop's minute and day checks (tests).
    void SetWallClock(std::function<std::time_t()> now);

private:
    void PassSteps();
    // Opens the log pipe in the run folder; false with the reason.
    [[nodiscard]] bool StartLogPipe(std::string& error);
    // Finds the local addresses and opens the listener and the responder.
    void OpenAdminChannel();
    void MinuteBlock(std::time_t now);
    // A cycle-now or an administrator's request that the next pass serves.
    [[nodiscard]] bool RequestWaiting() const;
    // Whether the dial-up state asks for a cycle (watched or any connection up).
    [[nodiscard]] bool DialupTrigger();
    void WriteLogLine(const std::string& text) { m_log.WriteLogLine(text); }

    // Declared in the order of their making: each part gets the ones above.
    Kavrin_Configuration m_config;
    kavrin::LogWriter m_log;
    // In "debug" mode the log lines show on the console too.
    std::unique_ptr<kavrin::ConsoleLogSink> m_console;
    MailProcessor m_mail;
    kavrin::AdminCycleRequest m_cycles;
    kavrin::ServiceLogSink m_logSink;
    kavrin::ServiceConfigText m_configText;
    // Lines of the log-pipe thread reach the log through the relay.
    std::unique_ptr<kavrin::LogRelay> m_logRelay;
    std::unique_ptr<kavrin::LogPipeServer> m_logPipe;
    kavrin::AdminChannel m_adminChannel;
    std::function<std::time_t()> m_now;
    // Registered on the pump of the thread that made the app, which runs the loop.
    kavrin::RunLoopWake m_wake;

    std::atomic<bool> m_bCycleNow{false}; // set by the control thread
    std::time_t m_timeLastMinute = 0;
    std::time_t m_timeLastCycle = 0; // end of the run loop's last cycle
    // The host's IPv4 addresses found at start (at most 20); with none the
    // administrator channel is not opened.
    std::vector<std::string> m_strLocalAddress;
    int m_nLastDay = 0; // day of month of the last log trim; 0 before the first pass
    // Benchmarks only: the fixed pauses are counted, not waited (see bench/).
    bool m_bCountingPauses = false;
};
