// PluginTrial: a new or changed engine plug-in is first opened, and its
// engine started on the databases, in a short-lived child process. Only a
// plug-in that passed is loaded by the service itself, so a damaged one (a
// cut file that faults inside the loader, an engine that crashes or hangs
// while it starts) takes down the child, never the service. An engine that
// loads and declines to start (its databases are missing or broken) passes:
// it is safe to load, and the start reports its refusal as usual. The
// verdict is kept for the version of the plug-in and of the file list that
// it was given (a new list brings new databases) for the life of the
// process.
#pragma once

#include <string>

class Dialog_with_Logfile_and_Trigger;

namespace kavrin::av {

// How long a trial start may take before it counts as failed.
inline constexpr int kPluginTrialSeconds = 180;

// True when the plug-in at `path` passed its trial (now or earlier, with
// these versions of it and of the list at `listPath`). False, with the
// reason in `failure`, when it failed; each failure is written to `log`
// once. A file that does not exist passes: loading it fails with its own
// reason.
[[nodiscard]] bool PluginPassedTrial(const std::string& path, const std::string& listPath,
                                     Dialog_with_Logfile_and_Trigger* log, std::string& failure);

} // namespace kavrin::av
