// The archive files of the mail state (msgids.tmp, msguids.tmp,
// ipcache.tmp, Messages.tmp): version, count, entries. A save writes the
// new file beside the old one and replaces it only when complete, so a
// failed or interrupted save leaves the previous state intact.
#pragma once

#include "core/archive/ArchiveReader.h"
#include "core/archive/ArchiveWriter.h"

#include <cstdint>
#include <functional>
#include <string>

namespace kavrin {

// Throws ccException when the file cannot be written.
void SaveStateFile(const std::string& fileName, int32_t version, std::size_t count,
                   const std::function<void(ArchiveWriter&)>& writeEntries);

// The entry count after the version; a negative count is damage.
[[nodiscard]] int32_t ReadEntryCount(ArchiveReader& archive);

} // namespace kavrin
