// The processor's own members: the log sink, and the design's state-file
// operations, each handed to the mail state with the log.
#include "mail/MailProcessor.h"

#include "core/Dialog_with_Logfile_and_Trigger.h"
#include "core/config/Kavrin_Configuration.h"
#include "mail/message/MessageLog.h"

MailProcessor::MailProcessor(const Kavrin_Configuration& config, kavrin::av::AntivirusRecord avRecord)
    : m_config(config), m_avVersion(config.AV_Current_Version), m_avLastUpdate(config.Last_Update),
      m_avRecord(avRecord)
{
    if (!m_avRecord.version)
        m_avRecord.version = &m_avVersion;
    if (!m_avRecord.lastUpdate)
        m_avRecord.lastUpdate = &m_avLastUpdate;
}

MailProcessor::~MailProcessor()
{
    if (kavrin::MessageLogSink() == m_pLog)
        kavrin::SetMessageLog(nullptr);
}

void MailProcessor::WriteLog(const std::string& text) const
{
    Logger().WriteLog(text);
}

void MailProcessor::WriteEventWarningIfEnabled(const std::string& text) const
{
    Logger().WriteEventWarningIfEnabled(text);
}

void MailProcessor::SetLog(Dialog_with_Logfile_and_Trigger* log)
{
    m_pLog = log;
    kavrin::SetMessageLog(log);
}

void MailProcessor::ConfigurationLoaded()
{
    m_state.m_addresses.Reset();
    CompileWordLists();
    // Settings that silently fell back to their defaults would fetch
    // nothing, or deliver elsewhere, with no word of why.
    if (const std::string& warning = Config().RegistryDefaultsWarning; !warning.empty()) {
        WriteLog(warning);
        Logger().WriteEventWarningIfEnabled(warning);
    }
    // Values the load could not use as stored, named once per load.
    for (const std::string& finding : Config().RegistryLoadFindings)
        WriteLog(finding);
}

void MailProcessor::CompileWordLists()
{
    m_wordLists.Compile(m_config);
}

void MailProcessor::LoadQueue() { m_state.LoadQueue(Logger(), m_stopRequested); }
bool MailProcessor::ConvertOldQueue(std::vector<std::string>& referencedFiles)
{
    return m_state.ConvertOldQueue(referencedFiles, Logger());
}
void MailProcessor::SaveQueue() { m_state.SaveQueue(Logger()); }
void MailProcessor::FreeQueue() { m_state.FreeQueue(); }
void MailProcessor::LoadSentList() { m_state.LoadSentList(Logger()); }
void MailProcessor::SaveSentList() { m_state.SaveSentList(Logger()); }
void MailProcessor::FreeSentList() { m_state.FreeSentList(); }
void MailProcessor::LoadUidList() { m_state.LoadUidList(Logger()); }
void MailProcessor::SaveUidList() { m_state.SaveUidList(Logger()); }
void MailProcessor::FreeUidList() { m_state.FreeUidList(); }
void MailProcessor::LoadIpCache() { m_state.LoadIpCache(Logger()); }
void MailProcessor::SaveIpCache() { m_state.SaveIpCache(Logger()); }
void MailProcessor::FreeIpCache() { m_state.FreeIpCache(); }
void MailProcessor::AppendMailStats(cMessage& message, const std::string& recipient)
{
    kavrin::MailState::AppendMailStats(message, recipient);
}
