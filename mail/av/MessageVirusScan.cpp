// cMessage::ScanForVirus: one message file through the built-in engine,
// started and unloaded around the scan, with the engine's report and the
// virus name read back from its report files.
#include "mail/message/cMessage.h"

#include "core/Dialog_with_Logfile_and_Trigger.h"
#include "core/FormatResourceMessage.h"
#include "mail/av/AntivirusEngine.h"
#include "mail/av/ScanReport.h"
#include "mail/message/MessageText.h"

namespace {


void LogReadFailure(Dialog_with_Logfile_and_Trigger* log, const char* name)
{
    if (log)
        log->WriteLogLine(FormatResourceMessage(TextId::FileReadWriteWarning, name));
}

} // namespace

// Any engine choice but the built-in one returns false and leaves `report` and the virus name
// untouched. The message file is not copied: its name is appended to the program folder, so it
// must be relative to that folder.
bool cMessage::ScanForVirus(Dialog_with_Logfile_and_Trigger* log, int engine, const std::string& programFolder,
                            std::string& report)
{
    if (engine != kavrin::av::kBuiltInEngine)
        return false;
    std::string version;
    (void)StartAntivirusEngine(log, programFolder, version);
    const std::string folder = kavrin::av::AbsoluteFolder(programFolder);
    const bool infected = ScanFileWithEngine(folder + m_strFileName);
    if (infected) {
        using kavrin::av::ReportRead;
        std::vector<std::string> lines;
        const ReportRead reportRead = kavrin::av::ReadReportLines(folder + kavrin::av::kScanReportName, lines);
        // Lines end in LF alone here, whereas the attachment scan appends CR LF.
        for (const std::string& line : lines)
            report += line + "\n";
        if (reportRead == ReportRead::Failed)
            LogReadFailure(log, kavrin::av::kScanReportName);

        // ReadReportLines clears `lines` first, so nothing of the scan report can be mistaken for
        // a virus name.
        const ReportRead namesRead = kavrin::av::ReadReportLines(folder + kavrin::av::kVirusNamesName, lines);
        // Only the first line counts. If there is none, m_strVirusName keeps its earlier value.
        if (!lines.empty())
            m_strVirusName = std::string(kavrin::message_text::Trim(lines.front()));
        if (namesRead == ReportRead::Failed)
            LogReadFailure(log, kavrin::av::kVirusNamesName);
    }
    (void)UnloadAntivirusEngine();
    return infected;
}
