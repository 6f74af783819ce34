// Where core code reports an important event as a warning (the system log
// in the service). The service host installs its writer at start; until
// then, and in programs that install none, the warning goes to stderr.
#pragma once

#include <functional>
#include <string>

namespace kavrin {

using EventWarningFunction = std::function<void(const std::string& text)>;

void SetEventWarningSink(EventWarningFunction sink);
void ReportEventWarning(const std::string& text);

} // namespace kavrin
