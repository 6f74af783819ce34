// A log sink for the fuzz targets: counts the lines, keeps none.
#pragma once

#include "core/Dialog_with_Logfile_and_Trigger.h"

#include <cstddef>
#include <string>

namespace kavrin::fuzz {

class CountingLog final : public Dialog_with_Logfile_and_Trigger {
public:
    void WriteLogLine(const std::string&) override { ++lines; }
    void Trigger(CycleKind) override {}

    std::size_t lines = 0;
};

} // namespace kavrin::fuzz
