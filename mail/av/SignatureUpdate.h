// The signature update: brings the engine folder "AV" in line with the file
// list published on the update host, file by file, over HTTP/1.0 with
// Base64 file bodies ("/chkavlist.xml" and its signature
// "/chkavlist.xml.sig", then "/updates/AV/..." per file), directly or
// through the configured HTTP proxy.
//
// Promises: nothing changes unless the list carries a valid signature by
// the publisher's key installed in the program folder (ListSignature.h);
// without that key there is no update at all (said once per process). A
// list fetch that fails, or returns anything but a complete, signed file
// list, changes nothing: no engine file is deleted and "chkavlist.xml"
// stays as it was. A name from the remote list becomes part of a path only
// when it is a plain name (IsPlainName); other names are skipped and
// logged. A downloaded file is decoded as it arrives into a temporary file
// in the program folder (outside "AV"), never held whole in memory, must
// carry the listed CRC-32, and is renamed into place, never written in
// place. One update run is bounded as a whole: kUpdateMaxMs and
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
