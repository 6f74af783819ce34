// The service's event log: important events (started, stopped, a failed
// status report, failures of the mail cycle) apart from the log file, sent
// to the system log as daemon messages of the ident "KavrinSrv" with the
// process id, Information/Warning/Error as LOG_INFO/LOG_WARNING/LOG_ERR
// (see platform/syslog). The callers decide whether to report: all but the
// start failures and a failed status report only when Enable_Eventlog is
// set. The core's warning sink (ReportEventWarning) is routed here too.
//
// The writers may be called from any thread, report nothing and never
// throw: an event that cannot be sent is lost, the log file still has it.
#pragma once

#include <functional>
#include <string>

namespace kavrin {

enum class EventType { Information, Warning, Error };

// The event source name, which the system log shows as the ident.
inline constexpr const char* kEventSource = "KavrinSrv";

using EventWriter = std::function<void(EventType type, const std::string& text)>;

// Installs the writer (null: the system log) and routes the core's event
// warnings to it.
void SetEventWriter(EventWriter writer);

void WriteEventInfo(const std::string& text);
void WriteEventWarning(const std::string& text);
void WriteEventError(const std::string& text);

} // namespace kavrin
