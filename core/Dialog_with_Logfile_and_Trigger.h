// The log sink of every socket and component: slot 0 logs one line, slot 1
// runs a mail cycle now. The service's application object implements both;
// the administrator's dialog logs into its view and ignores the trigger.
// Components keep a non-owning pointer that may be null (no logging).
#pragma once

#include "core/CycleKind.h"

#include <string>

class Dialog_with_Logfile_and_Trigger {
public:
    virtual ~Dialog_with_Logfile_and_Trigger() = default;

    virtual void WriteLogLine(const std::string& text) = 0;
    virtual void Trigger(kavrin::CycleKind kind) = 0;

    // When set, the line sockets write trace lines of what they send and
    // receive. The service never sets it.
    bool m_bTrace = false;
};
