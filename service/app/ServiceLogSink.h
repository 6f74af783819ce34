// ServiceLogSink: the log sink that the service hands to its sockets and
// its mail processing. Lines go to the log writer; the sink's trigger slot
// asks for a mail cycle like an administrator's "t" or "v".
#pragma once

#include "core/Dialog_with_Logfile_and_Trigger.h"
#include "service/admin/CycleTrigger.h"
#include "service/log/LogWriter.h"

namespace kavrin {

class ServiceLogSink final : public Dialog_with_Logfile_and_Trigger {
public:
    ServiceLogSink(LogWriter& writer, CycleTrigger& cycles) : m_writer(writer), m_cycles(cycles) {}

    void WriteLogLine(const std::string& text) override { m_writer.WriteLogLine(text); }
    void Trigger(CycleKind kind) override { m_cycles.RequestCycle(kind); }

private:
    LogWriter& m_writer;
    CycleTrigger& m_cycles;
};

} // namespace kavrin
