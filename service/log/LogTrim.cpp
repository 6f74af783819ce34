// Cutting the single log file to its last part. The kept part is copied to
// "new__<name>" and put in place by one rename over the old file, so a crash
// leaves either the old or the cut log, never neither.
#include "service/log/LogWriter.h"

#include "core/archive/FileIo.h"

#include "core/FormatResourceMessage.h"
#include "core/config/Kavrin_Configuration.h"
#include "core/config/SettingValues.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace kavrin {
namespace {

class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() { Close(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    bool Close()
    {
        if (m_fd < 0)
            return true;
        const bool ok = ::close(m_fd) == 0;
        m_fd = -1;
        return ok;
    }

private:
    int m_fd;
};

ssize_t ReadRetry(int fd, char* buffer, std::size_t size)
{
    ssize_t n;
    do
        n = ::read(fd, buffer, size);
    while (n < 0 && errno == EINTR);
    return n;
}

// Copies from the read position of `in` to `out`: from just after the next
// line feed when skipToLine is set. False on a read or write error.
bool CopyTail(int in, int out, bool skipToLine)
{
    constexpr std::size_t kBlock = 8192;
    char buffer[kBlock];
    while (true) {
        const ssize_t n = ReadRetry(in, buffer, kBlock);
        if (n < 0)
            return false;
        std::string_view block(buffer, static_cast<std::size_t>(n));
        if (skipToLine) {
            const auto lf = block.find('\n');
            if (lf == std::string_view::npos) {
                if (n == 0)
                    return true; // no line end in the kept part: nothing kept
                continue;
            }
            block.remove_prefix(lf + 1);
            skipToLine = false;
        }
        if (!kavrin::TryWriteAll(out, block))
            return false;
        if (n == 0)
            return true;
    }
}

} // namespace

void LogWriter::TrimLogFile(const std::string& name, int maxKilobytes)
{
    if (m_config.Logfileoption == kLogDailyFiles)
        return;
    const std::string path = PathOf(name);
    const std::string copyPath = PathOf("new__" + name);

    Fd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0)
        return;
    Fd out(::open(copyPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (out.get() < 0)
        return;

    bool ok = true;
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) {
        ok = false;
    } else {
        const long long keep = static_cast<long long>(maxKilobytes < 0 ? 0 : maxKilobytes) * 1024;
        const long long start = st.st_size > keep ? st.st_size - keep : 0;
        ok = ::lseek(in.get(), static_cast<off_t>(start), SEEK_SET) >= 0 &&
             CopyTail(in.get(), out.get(), start != 0);
    }
    ok = (::fdatasync(out.get()) == 0) && ok;
    ok = out.Close() && ok;
    in.Close();
    // The cut copy replaces the log in one step; a failed copy is not put
    // in place, so the log keeps everything.
    if (ok)
        ok = std::rename(copyPath.c_str(), path.c_str()) == 0;
    if (name == kLogFileName)
        m_file.Reset();
    if (!ok) {
        (void)::unlink(copyPath.c_str());
        WriteLogLine(FormatResourceMessage(TextId::FileReadWriteWarning, name));
    }
}

} // namespace kavrin
