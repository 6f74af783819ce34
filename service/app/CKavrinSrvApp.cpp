#include "service/app/CKavrinSrvApp.h"

#include "core/config/ConfigText.h"
#include "core/config/ConfigTransfer.h"
#include "core/crash/CrashHandler.h"
#include "mail/spam/SpamServerList.h"
#include "service/control/ServiceControl.h"

CKavrinSrvApp::CKavrinSrvApp()
    : MailProcessor(static_cast<const Kavrin_Configuration&>(*this), {&AV_Current_Version, &Last_Update}),
      m_log(*this, ""), m_adminChannel(m_log, *this), m_now([] { return std::time(nullptr); })
{
    // From here on a crash leaves its record; only the first call counts.
    kavrin::InstallCrashHandler();
    SetLog(this);
    m_stopRequested = [] { return kavrin::g_bStopRequested.load(); };
}

CKavrinSrvApp::~CKavrinSrvApp() = default;

void CKavrinSrvApp::WriteLogLine(const std::string& text) { m_log.WriteLogLine(text); }

void CKavrinSrvApp::Trigger(int onlyDeliver) { (void)RunAnnouncedCycle(onlyDeliver); }

void CKavrinSrvApp::DownloadSpamServerList() { kavrin::spam::DownloadSpamServerList(*this); }

void CKavrinSrvApp::SaveConfig()
{
    SaveConfigPieces(ConfigLines, *this, m_bConfigPending, m_strPendingConfig);
}

void CKavrinSrvApp::LoadConfig()
{
    (void)LoadConfigPieces(ConfigLines, *this, m_bIdle, m_bConfigPending, m_strPendingConfig);
}

bool CKavrinSrvApp::ParseConfigText(const std::string& text)
{
    return ::ParseConfigText(static_cast<Kavrin_Configuration&>(*this), text);
}

void CKavrinSrvApp::TrimLogFile(const std::string& name, int maxKilobytes)
{
    m_log.TrimLogFile(name, maxKilobytes);
}

void CKavrinSrvApp::ReplayLogToPipes() { m_log.ReplayBacklog(); }

void CKavrinSrvApp::SetWallClock(std::function<std::time_t()> now)
{
    m_now = now;
    m_log.SetClock(std::move(now));
}
