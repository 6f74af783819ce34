// ScanFileForVirus: one attachment (a name and its bytes) scanned for
// viruses, by an external command-line scanner (Enable_Antivirus 1, the
// program Scanner_EXE) or by the built-in engine (2); any other choice
// scans nothing. The bytes go to a scratch file in the folder "scantemp"
// of the program folder, which is removed again afterwards.
//
// The attachment name is reduced to a safe base name before it becomes a
// path, so a name from a mail can never leave the scratch folder. The
// external scanner is started directly with an argument vector, never
// through a shell, so no name can run a command; its exit status is its
// verdict (non-zero: a virus). Every file failure is logged (text 78) and
// the scan goes on; nothing is thrown.
#pragma once

#include "mail/av/AntivirusRecord.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kavrin {
struct MailContext;
}

namespace kavrin::av {

// The name as a plain file name: the part after the last "/" or "\",
// control characters as "_", at most 255 bytes; "attachment" when nothing
// usable is left (also for "." and "..").
[[nodiscard]] std::string SafeAttachmentName(std::string_view name);

// True when a virus was found; the scanner's report lines are then
// appended to `report`, each with CR LF.
bool ScanFileForVirus(const MailContext& mail, const AntivirusRecord& record, const std::string& name,
                      std::span<const std::uint8_t> data, std::string& report);

} // namespace kavrin::av
