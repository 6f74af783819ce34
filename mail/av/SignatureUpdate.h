// The signature update: brings the engine folder "AV" in line with the file
// list published on the update host, file by file, over HTTP/1.0 with
// Base64 file bodies ("/chkavlist.xml", then "/updates/AV/..." per file),
// directly or through the configured HTTP proxy.
//
// Promises: a list fetch that fails, or returns anything but a complete
// file list (an error page, a cut file), changes nothing: no engine file is
// deleted and "chkavlist.xml" stays as it was. A name from the remote list
// becomes part of a path only when it is a plain name (IsPlainName); other
// names are skipped and logged. A downloaded file must decode and carry the
// listed CRC-32; it is written under a temporary name in the program folder
// (outside "AV") and renamed into place, never written in place. The
// working directory is never changed.
#pragma once

#include <string>

class Dialog_with_Logfile_and_Trigger;
class Kavrin_Configuration;

namespace kavrin::av {

// The host that publishes the engine files (a name, or name:port when the
// update goes through the HTTP proxy): $KAVRIN_AV_UPDATE_HOST when set and
// not empty, else kDefaultUpdateHost.
inline constexpr const char* kDefaultUpdateHost = "avupdate.kavrin.example";
[[nodiscard]] std::string AntivirusUpdateHost();

} // namespace kavrin::av

// Runs one update in the program folder of the configuration, logging
// through `log`; restarts the engine afterwards to set `version` (the
// engine's version text). True only when the list was fetched and every
// file it needed arrived.
bool UpdateAntivirusSignatures(const Kavrin_Configuration& config, Dialog_with_Logfile_and_Trigger* log,
                               std::string& version);
