/*
 * Builds the application object and connects its parts, so that mail processing logs through the
 * sink and asks the global stop flag whether to stop. The remaining methods forward to the log
 * writer or to the spam server download. The constructor has to finish before the run loop starts
 * its first pass.
 */
#include "service/app/CKavrinSrvApp.h"

#include "core/crash/CrashHandler.h"
#include "mail/spam/SpamServerList.h"
#include "service/control/ServiceControl.h"

#include <unistd.h>

// The configuration text keeps a reference to the idle flag inside m_mail, and its callback
// recompiles the word lists after an upload is applied.
CKavrinSrvApp::CKavrinSrvApp()
    : m_log(m_config, ""),
      m_console(kavrin::g_bDebugMode ? std::make_unique<kavrin::ConsoleLogSink>(m_log, STDOUT_FILENO) : nullptr),
      m_mail(m_config, {&m_config.AV_Current_Version, &m_config.Last_Update}),
      m_cycles(m_mail), m_logSink(m_log, m_cycles), m_configText(m_config, m_mail.m_bIdle, &m_logSink, [this] { m_mail.CompileWordLists(); }),
      m_adminChannel(m_log, m_logSink, m_cycles, m_configText), m_now([] { return std::time(nullptr); })
{
    // From here on a crash leaves its record; only the first call counts.
    kavrin::InstallCrashHandler();
    m_mail.SetLog(&m_logSink);
    m_mail.m_stopRequested = [] { return kavrin::g_bStopRequested.load(); };
}

CKavrinSrvApp::~CKavrinSrvApp()
{
    // The sink goes before the mail processing that logs through it.
    m_mail.SetLog(nullptr);
}

void CKavrinSrvApp::DownloadSpamServerList() { kavrin::spam::DownloadSpamServerList(m_config); }

void CKavrinSrvApp::TrimLogFile(const std::string& name, int maxKilobytes)
{
    m_log.TrimLogFile(name, maxKilobytes);
}

void CKavrinSrvApp::ReplayLogToPipes() { m_log.ReplayBacklog(); }

void CKavrinSrvApp::SetWallClock(std::function<std::time_t()> now)
{
    // Copied first and moved second: moving first would leave m_now without a dependable clock.
    m_now = now;
    m_log.SetClock(std::move(now));
}
