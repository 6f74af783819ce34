// SessionFailure: a failure while a message arrives that the mailbox session
// cannot go on from. An ordinary ccException there fails that message only
// and the session asks for the next one; after this one the connection is
// no longer to be trusted (the server broke the protocol's framing, passed
// a bound, or the message could not be stored), so the session ends as a
// failed session: nothing more is fetched or deleted on the server.
#pragma once

#include "core/ccException.h"

namespace kavrin {

class SessionFailure : public ccException {
public:
    using ccException::ccException;
};

// The session ends after a failure that is logged already: a message that
// stopped because the connection did (the server stalled or closed). Asking
// such a server for the next message would only wait for it once more.
class SessionEndAfterLoggedFailure : public SessionFailure {
public:
    using SessionFailure::SessionFailure;
};

} // namespace kavrin
