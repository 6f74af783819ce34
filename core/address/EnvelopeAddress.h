// What an envelope address (the text between "<" and ">" of MAIL FROM or
// RCPT TO) may hold to be passed on in a command of our own: no CR, LF or
// NUL, which would end the command early and start another, and no blank,
// which the command syntax does not allow inside a path.
#pragma once

#include <string_view>

namespace kavrin {

[[nodiscard]] inline bool IsSafeEnvelopeAddress(std::string_view address)
{
    return address.find_first_of(std::string_view("\r\n\0 ", 4)) == std::string_view::npos;
}

} // namespace kavrin
