// One step of the mail cycle under its own failure handler: a failing step
// is logged (the given text, then the reason; "Unknown Error" for anything
// that is not a ccException) and ends only itself, so the steps after it,
// and above all the delivery and the saving of the state, still run.
#pragma once

#include "core/ccException.h"
#include "mail/MailProcessor.h"

#include <exception>
#include <string>
#include <utility>

namespace kavrin::cycle {

template <typename Step>
bool RunCycleStep(MailProcessor& mail, const std::string& failureText, Step&& step)
{
    try {
        std::forward<Step>(step)();
        return true;
    } catch (const ccException& e) {
        mail.WriteLog(failureText + e.GetReason());
    } catch (const std::exception& e) {
        mail.WriteLog(failureText + "Unknown Error (" + e.what() + ")");
    } catch (...) {
        mail.WriteLog(failureText + "Unknown Error");
    }
    return false;
}

} // namespace kavrin::cycle
