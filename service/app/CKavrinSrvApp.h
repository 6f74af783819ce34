// CKavrinSrvApp: the service's one application object. It is the live
// configuration (Kavrin_Configuration), the mail processing that reads it
// (MailProcessor, with the mail state), the log sink of
// every component (Dialog_with_Logfile_and_Trigger: the log writer and the
// administrator's cycle trigger) and the source and target of the
// configuration text on the administrator channel
// (class_with_saveload_config). Its run loop prepares the process, then
// every 100 ms pumps the thread's messages (which drive every socket),
// checks once a minute whether a mail cycle is due and runs it itself, on
// the same thread. All mail, socket and configuration work of the running
// service happens on the thread that runs the loop; other threads only set
// m_bCycleNow and read the log backlog.
#pragma once

#include "core/Dialog_with_Logfile_and_Trigger.h"
#include "core/config/Kavrin_Configuration.h"
#include "core/config/class_with_saveload_config.h"
#include "mail/MailProcessor.h"
#include "service/admin/AdminChannel.h"
#include "service/log/LogPipeServer.h"
#include "service/log/LogRelay.h"
#include "service/log/LogWriter.h"

#include <atomic>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CKavrinSrvApp : public Kavrin_Configuration,
                      public MailProcessor,
                      public Dialog_with_Logfile_and_Trigger,
                      public class_with_saveload_config {
public:
    CKavrinSrvApp();
    ~CKavrinSrvApp() override;
    CKavrinSrvApp(const CKavrinSrvApp&) = delete;
    CKavrinSrvApp& operator=(const CKavrinSrvApp&) = delete;

    // --- log sink and trigger (Dialog_with_Logfile_and_Trigger) ----------
    void WriteLogLine(const std::string& text) override;
    // An administrator's cycle now (onlyDeliver 1: without the fetch);
    // nothing while a cycle runs. Leaves m_timeLastCycle alone.
    void Trigger(int onlyDeliver) override;

    // --- configuration text (class_with_saveload_config) -----------------
    void SaveConfig() override;
    void LoadConfig() override;
    [[nodiscard]] bool ParseConfigText(const std::string& text);

    // Merges the blacklist zones the maker publishes into this configuration
    // (in memory); nothing calls it. Never fails.
    void DownloadSpamServerList();

    // --- run loop ---------------------------------------------------------
    // Start-up, the loop until the stop flag is seen, shutdown. False when
    // the service could not start (the reason is in `error`).
    [[nodiscard]] bool RunService(std::string& error);
    // The start-up steps; false with the reason when the service cannot run.
    [[nodiscard]] bool StartService(std::string& error);
    // One pass of the loop without its closing pause (tests drive it). A
    // failure inside it is logged and ends only this pass.
    void RunPass();
    // The shutdown steps after the loop.
    void StopService();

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

    // The wall clock of the loop's minute and day checks (tests).
    void SetWallClock(std::function<std::time_t()> now);

    // --- members -------------------------------------------------------------
    bool m_bConfigPending = false;
    std::string m_strPendingConfig;
    std::atomic<bool> m_bCycleNow{false}; // set by the control thread
    std::time_t m_timeLastMinute = 0;
    std::time_t m_timeLastCycle = 0;      // end of the run loop's last cycle
    // The host's IPv4 addresses found at start (at most 20); with none the
    // administrator channel is not opened.
    std::vector<std::string> m_strLocalAddress;
    int m_nLocalAddresses = 0;

private:
    void PassSteps();
    // Opens the log pipe in the run folder; false with the reason.
    [[nodiscard]] bool StartLogPipe(std::string& error);
    // Finds the local addresses and opens the listener and the responder.
    void OpenAdminChannel();
    void MinuteBlock(std::time_t now);
    // Whether the dial-up state asks for a cycle (watched or any connection up).
    [[nodiscard]] bool DialupTrigger();

    kavrin::LogWriter m_log;
    // Lines of the log-pipe thread reach the log through the relay.
    std::unique_ptr<kavrin::LogRelay> m_logRelay;
    std::unique_ptr<kavrin::LogPipeServer> m_logPipe;
    kavrin::AdminChannel m_adminChannel;
    std::function<std::time_t()> m_now;
    int m_nLastDay = 0; // day of month of the last log trim; 0 before the first pass
    // Benchmarks only: the fixed pauses are counted, not waited (see bench/).
    bool countingPauses_ = false;
};
