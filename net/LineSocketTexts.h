// The failures of the line sockets (ccSocket, ccSSLSocket): string-table
// texts thrown as ccException, and the length of one waiting pass.
#pragma once

#include "core/FormatResourceMessage.h"
#include "core/ccException.h"

namespace kavrin::linesocket {

// A wait gives the pump up to this long per pass; it returns sooner when an
// event was dispatched.
inline constexpr int kPassMs = 100;

[[noreturn]] inline void Fail(int textId)
{
    throw ccException(FormatResourceMessage(textId));
}

} // namespace kavrin::linesocket
