// The reason of the exception being handled, for a handler that catches
// more than ccException and must still say why: a ccException's own text,
// "Unknown Error (<what>)" for a standard exception, "Unknown Error" for
// anything else. Call it only inside a catch block.
#pragma once

#include "core/ccException.h"

#include <exception>
#include <string>

namespace kavrin {

[[nodiscard]] inline std::string CurrentExceptionReason()
{
    try {
        throw;
    } catch (const ccException& e) {
        return e.GetReason();
    } catch (const std::exception& e) {
        return std::string("Unknown Error (") + e.what() + ")";
    } catch (...) {
        return "Unknown Error";
    }
}

} // namespace kavrin
