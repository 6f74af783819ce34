// The checks a record of a state file must pass to be taken in. The files
// are only ever written by this program, so a record that fails them is
// damage (a torn write, a disk fault, bytes from elsewhere): it is dropped
// rather than kept, so damage never grows the lists in memory and is never
// written back. The bounds are far above anything real and far below what
// random bytes give.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kavrin::state {

// The longest text field a record may hold; a longer one is skipped
// unread.
inline constexpr std::size_t kMaxRecordText = 4096;

// Not empty, and no control characters but the line end and tab that a
// protocol's text may carry (a POP3 unique id keeps its CR LF); bytes of
// 0x80 and above are UTF-8.
[[nodiscard]] bool IsRecordText(std::string_view text);

// Seconds since 1970 that this program could have written: not negative
// (a clock reset to 1970 still writes small times) and before 2200.
[[nodiscard]] bool IsRecordTime(int64_t time);

// A downloaded-UID key: Server!Username!uid.
[[nodiscard]] bool IsUidKey(std::string_view key);

// A dotted IPv4 address as name resolution stores it.
[[nodiscard]] bool IsDottedAddress(std::string_view address);

} // namespace kavrin::state
