#include "mail/state/StateFile.h"

#include "core/archive/AtomicFile.h"
#include "core/ccException.h"

#include <climits>

namespace kavrin {

void SaveStateFile(const std::string& fileName, int32_t version, std::size_t count,
                   const std::function<void(ArchiveWriter&)>& writeEntries)
{
    if (count > static_cast<std::size_t>(INT32_MAX))
        throw ccException(fileName + ": too many entries");
    AtomicFile file(fileName);
    ArchiveWriter archive(file);
    archive.WriteInt(version);
    archive.WriteInt(static_cast<int32_t>(count));
    writeEntries(archive);
    archive.Flush();
    file.Commit();
}

int32_t ReadEntryCount(ArchiveReader& archive)
{
    const int32_t count = archive.ReadInt();
    if (count < 0)
        throw ccException(archive.Name() + ": negative entry count");
    return count;
}

} // namespace kavrin
