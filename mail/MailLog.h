// MailLog: where the mail processing reports. Lines go to the log sink (the
// service's log writer; none at all is allowed, e.g. in a benchmark), and
// the important failures also go to the system's event log while the
// configuration's Enable_Eventlog is set (read at each report, so a reload
// takes effect at once). A small value: every step of a cycle gets one,
// with the configuration and the state (MailContext.h).
#pragma once

#include <string>

class Dialog_with_Logfile_and_Trigger;
class Kavrin_Configuration;

namespace kavrin {

class MailLog {
public:
    MailLog(Dialog_with_Logfile_and_Trigger* sink, const Kavrin_Configuration& config)
        : m_sink(sink), m_config(&config)
    {
    }

    // One line to the sink (nothing without one).
    void WriteLog(const std::string& text) const;
    // The same text to the system's event log when Enable_Eventlog is set.
    void WriteEventWarningIfEnabled(const std::string& text) const;
    // The sink itself, for the sockets a step opens (their trace lines).
    [[nodiscard]] Dialog_with_Logfile_and_Trigger* Sink() const { return m_sink; }

private:
    Dialog_with_Logfile_and_Trigger* m_sink; // not owned; may be null
    const Kavrin_Configuration* m_config;       
};

} // namespace kavrin
