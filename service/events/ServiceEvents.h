// Important events of the service (started, stopped, a failed status
// report, a dial-up library that is missing) apart from the log: written by
// whatever event writer is installed. Until the system-log writer is
// installed they go to standard error, which the service manager's journal
// keeps. The core's warning sink (ReportEventWarning) is routed here too.
#pragma once

#include <functional>
#include <string>

namespace kavrin {

enum class EventType { Information, Warning, Error };

using EventWriter = std::function<void(EventType type, const std::string& text)>;

// Installs the writer (null: back to standard error) and routes the core's
// event warnings to it.
void SetEventWriter(EventWriter writer);

void WriteEventInfo(const std::string& text);
void WriteEventWarning(const std::string& text);
void WriteEventError(const std::string& text);

} // namespace kavrin
