// What a POP3 server's refusal of USER or PASS means. A server may say why
// in a response code (RFC 2449) right after "-ERR": "[LOGIN-DELAY]" when
// logins come sooner than it allows, "[IN-USE]" when another client holds
// the mailbox; and (RFC 3206) "[SYS/TEMP]" for a passing trouble of the
// server's own, "[SYS/PERM]" for one that lasts until its operator acts.
// None is a wrong name or password, and the log must not send the
// administrator after one: the next cycle simply tries again.
#pragma once

#include <string_view>

namespace kavrin {

// The string-table text for the refusal `reply` of a login step: the wait,
// the busy mailbox or the server's trouble where the reply names them, else
// `refusedText` (the step's own text).
[[nodiscard]] int Pop3LoginRefusalText(std::string_view reply, int refusedText);

} // namespace kavrin
