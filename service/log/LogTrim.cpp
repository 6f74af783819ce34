// Cutting the single log file to its last part. The kept part is written
// through an AtomicFile (a temporary of the writer's own, created
// exclusively) and put in place by one rename over the old file, so a crash
// leaves either the old or the cut log, never neither, and no file that
// someone else put beside the log is ever opened, emptied or followed.
#include "service/log/LogWriter.h"

#include "core/FormatResourceMessage.h"
#include "core/archive/AtomicFile.h"
#include "core/archive/FileIo.h"
#include "core/archive/UniqueFd.h"
#include "core/ccException.h"
#include "core/config/Kavrin_Configuration.h"
#include "core/config/SettingValues.h"

#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace kavrin {
namespace {

// Copies from the read position of `in` to `out`: from just after the next
// line feed when skipToLine is set. Throws ccException on a read or write
// error.
void CopyTail(int in, const std::string& inName, AtomicFile& out, bool skipToLine)
{
    constexpr std::size_t kBlock = 8192;
    char buffer[kBlock];
    while (true) {
        const std::size_t n = ReadSome(in, buffer, kBlock, inName);
        if (n == 0)
            return;
        std::string_view block(buffer, n);
        if (skipToLine) {
            const auto lf = block.find('\n');
            if (lf == std::string_view::npos)
                continue; // no line end yet: nothing of this block is kept
            block.remove_prefix(lf + 1);
            skipToLine = false;
        }
        out.Write(block);
    }
}

} // namespace

void LogWriter::TrimLogFile(const std::string& name, int maxKilobytes)
{
    if (m_config.Logfileoption == kLogDailyFiles)
        return;
    const std::string path = PathOf(name);
    const UniqueFd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!in)
        return;
    std::string failure;
    try {
        AtomicFile out(path);
        struct stat st {};
        if (::fstat(in.Get(), &st) != 0)
            throw ccException(FileErrorText(path, errno));
        const long long keep = static_cast<long long>(maxKilobytes < 0 ? 0 : maxKilobytes) * 1024;
        const long long start = st.st_size > keep ? st.st_size - keep : 0;
        if (::lseek(in.Get(), static_cast<off_t>(start), SEEK_SET) < 0)
            throw ccException(FileErrorText(path, errno));
        CopyTail(in.Get(), path, out, start != 0);
        // The cut copy replaces the log in one step; a failed copy is not
        // put in place, so the log keeps everything.
        out.Commit();
    } catch (const ccException& e) {
        failure = e.GetReason();
    }
    if (name == kLogFileName)
        m_file.Reset();
    if (!failure.empty())
        WriteLogLine(FormatResourceMessage(TextId::FileReadWriteWarning, name) + " " + failure);
}

} // namespace kavrin
