#include "mail/state/StateFile.h"

#include "core/FormatResourceMessage.h"
#include "core/archive/AtomicFile.h"
#include "core/ccException.h"
#include "mail/MailProcessor.h"

#include <climits>
#include <exception>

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

void LoadStateFile(const std::string& fileName, const std::function<void(ArchiveReader&)>& readEntry)
{
    auto archive = ArchiveReader::OpenFile(fileName);
    if (!archive)
        return;
    (void)archive->ReadInt(); // version, not looked at
    const int32_t count = ReadEntryCount(*archive);
    for (int32_t i = 0; i < count; ++i)
        readEntry(*archive);
}

void LogStateFileFailure(const MailProcessor& processor, std::string_view logName,
                         const std::function<void()>& step)
{
    try {
        step();
    } catch (const ccException& e) {
        processor.WriteLog(FormatResourceMessage(78, logName));
        processor.WriteLog(e.GetReason());
    } catch (const std::exception& e) {
        processor.WriteLog(FormatResourceMessage(78, logName));
        processor.WriteLog(e.what());
    }
}

} // namespace kavrin
