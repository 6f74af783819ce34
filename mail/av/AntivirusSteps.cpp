// The processor's antivirus operations, each handed to its step with the
// processor's context and the antivirus record.
#include "mail/MailProcessor.h"

#include "mail/av/ExternalScanner.h"
#include "mail/av/UpdateCheck.h"
#include "mail/av/VirusPass.h"

void MailProcessor::CheckAntivirusUpdate(kavrin::CycleKind kind)
{
    kavrin::av::CheckAntivirusUpdate(Context(), kind, m_avRecord, std::time(nullptr));
}

void MailProcessor::RunVirusPass() { kavrin::av::RunVirusPass(Context()); }

bool MailProcessor::ScanFileForVirus(const std::string& name, std::span<const std::uint8_t> data, std::string& report)
{
    return kavrin::av::ScanFileForVirus(Context(), m_avRecord, name, data, report);
}

void MailProcessor::RecordEngineVersion() { kavrin::av::RecordEngineVersion(Context(), m_avRecord); }
