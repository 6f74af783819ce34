// MailContext: what every step of the mail processing works with, and all
// it may touch: the configuration (read only), the mail state (queue,
// sent-message list, downloaded-UID list, host-name cache, local addresses
// in use) and the log. The mailbox sessions, the passes over the queue, the
// delivery to Exchange and the relay hand-over each take one; the
// application (MailProcessor) makes it for each call. It holds references
// only: it lives no longer than the call it is made for.
#pragma once

#include "mail/MailLog.h"

class Kavrin_Configuration;

namespace kavrin {

class MailState;

struct MailContext {
    const Kavrin_Configuration& config;
    MailState& state;
    MailLog log;
};

} // namespace kavrin
