// PluginTrial: a new engine plug-in is first opened, and its engine started
// on the databases beside it, by the probe program KavrinAvProbe in a
// process started for it (never a fork of the service, whose other threads
// may hold locks the loader needs). The probe is given the very file the
// service will load (a file of its own per version, AntivirusEngine.h), so
// a damaged one (a cut file that faults inside the loader, an engine that
// crashes or hangs while it starts) takes down the probe, never the
// service. An engine that loads and declines to start (its databases are
// missing or broken) passes: it is safe to load, and the start reports its
// refusal as usual. A verdict on the plug-in (it did not load, or its code
// ended the probe with a fault) is kept, for the life of the process, for
// the plug-in's content (its SHA-256) together with the file list's (a new
// list brings new databases). A trial that could not run (the probe did not
// start, ran out of time, or was killed from outside, as by the
// out-of-memory killer) counts until the next update step, which tries
// again (ForgetTrialsThatCouldNotRun), so that such a failure does not
// switch the scan off for the life of the process, nor cost a trial at
// every message.
//
// A process of root (an administrator who runs the service by hand) tries
// and loads no plug-in that another user could change: the file and every
// folder above it must belong to root and be writable by nobody else (a
// folder with the sticky bit keeps others from replacing what root owns).
// The same holds for everything the engine reads beside the plug-in: all
// that lies below the plug-in's folder (the signature databases in "db"),
// with no link among it.
#pragma once

#include <string>

class Dialog_with_Logfile_and_Trigger;

namespace kavrin::av {

// How long a trial start may take before it counts as failed.
inline constexpr int kPluginTrialSeconds = 180;

// The probe program: $KAVRIN_AV_PROBE when set, else
// ../lib/kavrin/KavrinAvProbe from the folder of the running program (the
// service in sbin, the probe in lib/kavrin, as installed and as built).
[[nodiscard]] std::string AvProbeProgram();

// True when the plug-in file at `path`, with the content `pluginHash`,
// passed its trial together with the list whose content is `listHash`
// (now, or earlier in this process), and this process may load it. False,
// with the reason in `failure`, when not; each failed trial is written to
// `log` once.
[[nodiscard]] bool PluginPassedTrial(const std::string& path, const std::string& pluginHash,
                                     const std::string& listHash, Dialog_with_Logfile_and_Trigger* log,
                                     std::string& failure);

// Forgets the failed trials that were no verdict on their plug-in: the
// next start or update tries those plug-ins again. Each update step calls
// it.
void ForgetTrialsThatCouldNotRun();

// Tests only: another time bound for the trials that follow (0: the
// default).
void SetPluginTrialTimeoutForTests(int ms);

} // namespace kavrin::av
