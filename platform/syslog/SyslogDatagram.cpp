// The syslog message writer: the header built by hand (no stdio, no
// locale), the text copied and cleaned, one datagram sent.
#include "platform/syslog/SyslogDatagram.h"

#include "platform/signalsafe/LogSafeText.h"
#include "platform/signalsafe/SignalSafeText.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace kavrin {
namespace {

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

} // namespace

// Returns a std::string, which may allocate, so a crash handler needs the path fetched beforehand.
std::string SyslogSocketPath()
{
    const char* path = std::getenv("KAVRIN_SYSLOG_SOCKET");
    return path && *path ? path : "/dev/log";
}

std::size_t FormatSyslogMessage(char* out, SyslogSeverity severity, const char* ident, long pid, const std::tm& when,
                                std::string_view text)
{
    // Bound to no descriptor, so the writer drops what exceeds the limit and cannot run past the
    // buffer, even with a very long ident.
    SignalSafeText message(out, kSyslogMessageLimit);
    message.Put('<');
    // The facility fills the bits above the three severity bits: daemon with Error gives 3 * 8 + 3
    // = 27, with Information 30.
    message.Decimal(kSyslogFacilityDaemon * 8 + static_cast<int>(severity));
    message.Put('>');
    // A month out of range falls back to "Jan" rather than reading outside the table.
    message.Put(kMonths[when.tm_mon >= 0 && when.tm_mon < 12 ? when.tm_mon : 0]);
    message.Put(' ');
    // The day is padded with a blank, not a zero: the fifth becomes " 5".
    message.Decimal(when.tm_mday, 2, ' ');
    message.Put(' ');
    message.TimeOfDay(when.tm_hour, when.tm_min, when.tm_sec);
    message.Put(' ');
    message.Put(ident);
    message.Put('[');
    message.Decimal(pid);
    message.Put("]: ");
    char form[kLogSafeFormMax];
    for (std::size_t at = 0; at < text.size();) {
        std::size_t formLength = 0;
        const std::size_t length = LogSafeCharacter(text, at, form, formLength);
        // Put would drop single bytes and leave half a form. With 3 bytes of room, the four-byte
        // "\x1B" ends the text here.
        if (formLength > message.Room())
            break; // cut before a character that does not fit whole
        message.Put(std::string_view(form, formLength));
        // Advances by the bytes read, not those written: a raw escape byte takes one in the text
        // and four in the message.
        at += length;
    }
    return message.Size();
}

bool SendSyslogDatagram(const char* socketPath, SyslogSeverity severity, const char* ident, long pid,
                        const std::tm& when, std::string_view text)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t pathLength = std::strlen(socketPath);
    // The path must leave room for its terminating zero, which the zeroed address already supplies
    // after the copy.
    if (pathLength == 0 || pathLength >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, socketPath, pathLength);

    char message[kSyslogMessageLimit];
    const std::size_t length = FormatSyslogMessage(message, severity, ident, pid, when, text);

    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // MSG_DONTWAIT makes a full socket fail at once instead of blocking, and MSG_NOSIGNAL prevents
    // a SIGPIPE.
    const ssize_t sent = ::sendto(fd, message, length, MSG_DONTWAIT | MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::close(fd);
    return sent == static_cast<ssize_t>(length);
}

} // namespace kavrin
