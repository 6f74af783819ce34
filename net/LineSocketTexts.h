// The failures of the line sockets (ccSocket, ccSSLSocket): string-table
// texts thrown as ccException, and the length of one waiting pass.
#pragma once

#include "core/FormatResourceMessage.h"
#include "core/ccException.h"

namespace kavrin::linesocket {

inline constexpr int kTextTimeoutReply = 68;   // a read limit expired
inline constexpr int kTextUnreachable = 69;    // the connect could not start or failed
inline constexpr int kTextTimeoutConnect = 70; // no connection within the limit
inline constexpr int kTextClosed = 99;         // the connection is closed

// A wait gives the pump up to this long per pass; it returns sooner when an
// event was dispatched.
inline constexpr int kPassMs = 100;

[[noreturn]] inline void Fail(int textId)
{
    throw ccException(FormatResourceMessage(textId));
}

} // namespace kavrin::linesocket
