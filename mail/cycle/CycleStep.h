// One step of the mail cycle under its own failure handler: a failing step
// is logged (the given text, then the reason; "Unknown Error" for anything
// that is not a ccException) and ends only itself, so the steps after it,
// and above all the delivery and the saving of the state, still run.
#pragma once

#include "core/ExceptionReason.h"
#include "mail/MailLog.h"

#include <string>
#include <utility>

namespace kavrin::cycle {

template <typename Step>
bool RunCycleStep(const MailLog& log, const std::string& failureText, Step&& step)
{
    try {
        std::forward<Step>(step)();
        return true;
    } catch (...) {
        log.WriteLog(failureText + CurrentExceptionReason());
    }
    return false;
}

} // namespace kavrin::cycle
