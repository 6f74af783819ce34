// A log sink for tests: keeps every line written to it, in order, and counts
// the cycle triggers it was asked for.
#pragma once

#include "core/Dialog_with_Logfile_and_Trigger.h"

#include <string>
#include <vector>

namespace kavrin::test {

class RecordingLog : public Dialog_with_Logfile_and_Trigger {
public:
    explicit RecordingLog(bool trace = false) { m_bTrace = trace; }
    void WriteLogLine(const std::string& text) override { lines.push_back(text); }
    void Trigger(CycleKind kind) override { triggers.push_back(kind); }

    std::vector<std::string> lines;
    std::vector<CycleKind> triggers;
};

} // namespace kavrin::test
