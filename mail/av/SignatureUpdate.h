// The signature update: brings the engine folder "AV" in line with the file
// list published on the update host, over HTTP/1.0 with Base64 file bodies
// ("/chkavlist.xml" and its signature "/chkavlist.xml.sig", then
// "/updates/AV/..." per file), directly or through the configured HTTP proxy.
//
// Promises: nothing changes unless the list carries a valid signature by
// the publisher's key installed in the program folder (ListSignature.h);
// without that key there is no update at all (said once per process). A
// list fetch that fails, or returns anything but a complete, signed, dated
// file list, changes nothing. A list dated more than a day after this
// machine's clock is refused, and an installed one so dated does not count
// (SignatureAge.h). A list is taken only when it is dated later than the
// installed "chkavlist.xml" (or is that list itself while the engine
// folder no longer matches it); an older or equal one changes nothing, and
// the log says so. A name from the remote list becomes part of
// a path only when it is a plain name (IsPlainName), and every file must be
// bound by its SHA-256 and size in the list, or nothing is fetched.
//
// The new set is assembled whole beside the engine folder ("AV.stage"):
// unchanged files are linked from the engine folder, new ones decoded as
// they arrive into a temporary file, never held whole in memory, checked
// against their SHA-256 and size and kept by their digest in "AV.fetched"
// until a set is taken; after each run only the files the newest list
// names stay there. Only when every file is there, the set adds up to
// the list and its plug-in passed its trial (PluginTrial.h) does the set
// replace the engine folder in one step; then "chkavlist.xml" follows and
// the old set is removed last. Any failure leaves the engine that ran before
// whole and in use; a run cut off by a crash is finished or undone before
// the next start or run (SwapRecovery.h). One update run is bounded as a whole: kUpdateMaxMs and
// kUpdateMaxBytes; what did not fit follows in a later run (each file that
// arrived is kept). The working directory is never changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class Dialog_with_Logfile_and_Trigger;
class Kavrin_Configuration;

namespace kavrin::av {

// The host that publishes the engine files (a name, or name:port when the
// update goes through the HTTP proxy): $KAVRIN_AV_UPDATE_HOST when set and
// not empty, else kDefaultUpdateHost.
inline constexpr const char* kDefaultUpdateHost = "avupdate.kavrin.example";
[[nodiscard]] std::string AntivirusUpdateHost();

// The bounds of one update run: its time and the bytes it takes from the
// host (Base64 text), and the size of the list alone.
inline constexpr std::int64_t kUpdateMaxMs = 15 * 60 * 1000;
inline constexpr std::size_t kUpdateMaxBytes = std::size_t{1} << 30;
inline constexpr std::size_t kMaxListBytes = 4u << 20;

} // namespace kavrin::av

// Runs one update in the program folder of the configuration, logging
// through `log`; restarts the engine afterwards to set `version` (the
// engine's version text). True only when the list was fetched, its
// signature held and every file it needed arrived.
bool UpdateAntivirusSignatures(const Kavrin_Configuration& config, Dialog_with_Logfile_and_Trigger* log,
                               std::string& version);

namespace kavrin::av {
// Tests only: other bounds for the runs that follow (0: the defaults).
void SetUpdateBoundsForTests(std::int64_t maxMs, std::size_t maxBytes);
} // namespace kavrin::av
