// The archive files of the mail state (msgids.tmp, msguids.tmp,
// ipcache.tmp, Messages.tmp): version, count, entries. A save writes the
// new file beside the old one and replaces it only when complete, so a
// failed or interrupted save leaves the previous state intact. A file that
// grows entry by entry can instead take its new entries in place, behind a
// count that changes last.
#pragma once

#include "core/archive/ArchiveReader.h"
#include "core/archive/ArchiveWriter.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kavrin {

class MailLog;

// Throws ccException when the file cannot be written.
void SaveStateFile(const std::string& fileName, int32_t version, std::size_t count,
                   const std::function<void(ArchiveWriter&)>& writeEntries);

// Adds entries to a state file that SaveStateFile (or this) wrote with
// `count` entries ending at byte `end`: the new entries are written from
// `end`, and only then does the count in the file's head grow to newCount.
// A process killed in between leaves the old count, so the file reads as
// it did before; bytes past the counted entries are never read. Nothing is
// synced: the file only remembers what was already delivered, so a power
// cut that loses its newest entries (or leaves a count ahead of them, where
// the load stops at the damage) costs no mail, and a sync per delivered
// mail would cost more than the whole rest of its bookkeeping. Returns the
// new end. Throws ccException; the file then still reads as before.
[[nodiscard]] std::uint64_t AppendStateFileEntries(const std::string& fileName, std::uint64_t end,
                                                   std::size_t newCount, std::string_view entries);

// The entry count after the version; a negative count is damage.
[[nodiscard]] int32_t ReadEntryCount(ArchiveReader& archive);

// Reads what SaveStateFile wrote: the version (not looked at), the count,
// then each entry by readEntry. A missing file reads as no entries. Throws
// on damage; the entries read before it stay read.
void LoadStateFile(const std::string& fileName, const std::function<void(ArchiveReader&)>& readEntry);

// Runs one load or save of a state file. A failure does not leave it: the
// log gets text 78 naming logName, then the reason, and the result is false.
bool LogStateFileFailure(const MailLog& log, std::string_view logName,
                         const std::function<void()>& step);

} // namespace kavrin
