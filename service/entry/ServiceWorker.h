// The body that both running modes share: the control thread, the
// application object and its run loop, and the status reports around them.
// Returns the process's exit code: 0 after a normal stop, 1 when the
// service could not start (the reason is on standard error and in an error
// event).
#pragma once

namespace kavrin {

[[nodiscard]] int RunServiceWorker();

} // namespace kavrin
