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
// synced here: a sync per entry would cost more than the whole rest of the
// bookkeeping; the caller syncs once for many (SyncStateFile). Returns the
// new end. Throws ccException; the file then still reads as before.
[[nodiscard]] std::uint64_t AppendStateFileEntries(const std::string& fileName, std::uint64_t end,
                                                   std::size_t newCount, std::string_view entries);

// Writes `bytes` at byte `end` of a state file and cuts the file there
// behind them (bytes of an earlier write that failed halfway go). Nothing
// is synced. Returns the new end; throws ccException.
[[nodiscard]] std::uint64_t WriteStateFileTail(const std::string& fileName, std::uint64_t end,
                                               std::string_view bytes);

// Puts a state file's data and its folder entry on stable storage; throws
// ccException when that fails. A file that is not there needs nothing.
void SyncStateFile(const std::string& fileName);

// Replaces the sync of SyncStateFile (empty: back to the real one), so
// tests can see when it runs.
void SetStateFileSync(std::function<void(const std::string&)> sync);

// The entry count after the version; a negative count is damage.
[[nodiscard]] int32_t ReadEntryCount(ArchiveReader& archive);

// Reads what SaveStateFile wrote: the version (not looked at), the count,
// then each entry by readEntry, which returns false for an entry that fails
// its checks (it is dropped and counted in `dropped`). A missing file reads
// as no entries. Throws on damage; the entries read before it stay read.
void LoadStateFile(const std::string& fileName, const std::function<bool(ArchiveReader&)>& readEntry,
                   std::size_t& dropped);

// LoadStateFile under LogStateFileFailure, and one more log line with the
// number of dropped entries when there were any.
void LoadStateFileLogged(const MailLog& log, const std::string& fileName,
                         const std::function<bool(ArchiveReader&)>& readEntry);

// Runs one load or save of a state file. A failure does not leave it: the
// log gets text 78 naming logName, then the reason, and the result is false.
bool LogStateFileFailure(const MailLog& log, std::string_view logName,
                         const std::function<void()>& step);

} // namespace kavrin
