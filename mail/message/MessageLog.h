// Where the message code reports what it cannot pass to a caller (a
// destructor that could not write its pending lines). The application sets
// its log sink here; without one the text goes to stderr.
#pragma once

#include <string>

class Dialog_with_Logfile_and_Trigger;

namespace kavrin {

void SetMessageLog(Dialog_with_Logfile_and_Trigger* log);
Dialog_with_Logfile_and_Trigger* MessageLogSink();
void ReportMessageError(const std::string& text);

} // namespace kavrin
