// The floor of a mail cycle: what fetching and delivering a mail costs in
// system calls alone. It makes the calls the service makes per mail, in the
// same order and with the same buffer sizes (traced with strace, see
// README.md), and nothing else: no parsing, no line handling, no facts, no
// rules. Whatever the service spends beyond this program's CPU time is its
// own work.
//
// Usage: floor pop3|imap HOST PORT USER PASSWORD SMTP_PORT FOLDER [pauses]
// Fetches every message of the mailbox into message files in FOLDER,
// deletes them on the server, then delivers each to the SMTP server on
// 127.0.0.1:SMTP_PORT and removes the files. Exit code 0, or 2 on failure.
// With "pauses" it also waits the service's fixed pauses where the service
// waits them (100 ms after each batch written to a message file, 200 ms
// before each end of data), each one wait, as the service's run with its
// pauses real does.
//
// Per mail, as the service does it:
//   fetch:    the room left on the queue's file system (statvfs, and
//             geteuid for whether the blocks kept for root count); stat of
//             the new name; the retrieve command; poll and recv
//             (100,000-byte reads) until the message is whole; the file
//             written in batches of 1,000,000 bytes (each an open, 256 KB
//             writes, a close), renamed from ".part" when complete; a log
//             line; the delete command with its reply.
//   passes:   the virus pass's and the spam pass's log lines, one and
//             two per mail (their scan and check need no call of their own).
//   delivery: (once) TCP_NODELAY on the connection; access check; two log
//             lines; MAIL, RCPT and DATA with their
//             replies; the file read in 64 KB blocks, each sent; the end of
//             data and its reply; the message-ID list updated in place; a
//             statistics line appended; the file removed at the end.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t kReceiveBytes = 100000;
constexpr std::size_t kBatchBytes = 1000000;
constexpr std::size_t kWriteSlice = 1 << 18;
constexpr std::size_t kSendBlock = 65536;
constexpr int kPauseAfterBatchMs = 100;
constexpr int kPauseBeforeEndMs = 200;

bool g_pauses = false; // the "pauses" argument

void Pause(int milliseconds)
{
    if (g_pauses)
        (void)::poll(nullptr, 0, milliseconds);
}

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "floor: %s: %s\n", what, std::strerror(errno));
    std::exit(2);
}

class Connection {
public:
    Connection(const char* host, int port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        if (m_fd < 0 || ::inet_pton(AF_INET, host, &a.sin_addr) != 1 ||
            ::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            Fail("connect");
        m_buffer.resize(kReceiveBytes);
    }
    ~Connection() { ::close(m_fd); }

    // Small writes go out at once (the service's delivery connection does
    // so): the end of the data would otherwise wait for the peer's delayed
    // acknowledgement of the last block, some 40 ms a mail.
    void SendAtOnce()
    {
        const int on = 1;
        if (::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0)
            Fail("setsockopt");
    }

    void Send(std::string_view text)
    {
        while (!text.empty()) {
            const ssize_t n = ::send(m_fd, text.data(), text.size(), MSG_NOSIGNAL);
            if (n <= 0)
                Fail("send");
            text.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    // One poll and one read; what came is appended to `into`.
    void ReceiveSome(std::string& into)
    {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, 60000) != 1)
            Fail("poll");
        const ssize_t n = ::recv(m_fd, m_buffer.data(), m_buffer.size(), 0);
        if (n <= 0)
            Fail("recv");
        into.append(m_buffer.data(), static_cast<std::size_t>(n));
    }

    // Reads until `text` ends with `end`.
    std::string ReceiveUntil(std::string_view end)
    {
        std::string text;
        while (text.size() < end.size() || std::string_view(text).substr(text.size() - end.size()) != end)
            ReceiveSome(text);
        return text;
    }

    std::string Command(std::string_view command, std::string_view end = "\r\n")
    {
        Send(command);
        return ReceiveUntil(end);
    }

    // An IMAP command: reads until the reply line of `tag` is whole.
    std::string Tagged(const std::string& tag, std::string_view command)
    {
        Send(tag + " " + std::string(command) + "\r\n");
        std::string text;
        do
            ReceiveSome(text);
        while (!TaggedReplyIn(text, tag));
        return text;
    }

    // Whether text ends with the whole reply line of `tag`.
    static bool TaggedReplyIn(std::string_view text, const std::string& tag)
    {
        if (text.size() < 2 || text.substr(text.size() - 2) != "\r\n")
            return false;
        const auto last = text.rfind("\r\n", text.size() - 3);
        const std::string_view line = last == std::string_view::npos ? text : text.substr(last + 2);
        return line.substr(0, tag.size() + 1) == tag + " ";
    }

private:
    int m_fd = -1;
    std::vector<char> m_buffer;
};

// The log the service writes its lines to.
class Log {
public:
    explicit Log(const std::string& folder)
    {
        m_fd = ::open((folder + "/floor.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (m_fd < 0)
            Fail("log");
    }
    ~Log() { ::close(m_fd); }
    void Line(std::string_view text) const
    {
        const std::string line = "Sun Dec 13 06:00:00 2026: " + std::string(text) + "\n";
        if (::write(m_fd, line.data(), line.size()) < 0)
            Fail("log write");
    }

private:
    int m_fd = -1;
};

// A message file filled in batches, as the service's pending lines are.
class MessageFile {
public:
    explicit MessageFile(std::string name) : m_name(std::move(name)) {}
    void Add(std::string_view bytes)
    {
        if (m_pending.size() + bytes.size() > kBatchBytes)
            Flush();
        m_pending.append(bytes);
    }
    void Complete()
    {
        Flush();
        if (::rename((m_name + ".part").c_str(), m_name.c_str()) != 0)
            Fail("rename");
    }

private:
    void Flush()
    {
        if (m_pending.empty())
            return;
        const int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (m_created ? 0 : O_EXCL);
        const int fd = ::open((m_name + ".part").c_str(), flags, 0666);
        if (fd < 0)
            Fail("open");
        m_created = true;
        for (std::size_t at = 0; at < m_pending.size(); at += kWriteSlice) {
            const std::size_t n = std::min(kWriteSlice, m_pending.size() - at);
            if (::write(fd, m_pending.data() + at, n) != static_cast<ssize_t>(n))
                Fail("write");
        }
        ::close(fd);
        m_pending.clear();
        Pause(kPauseAfterBatchMs);
    }

    std::string m_name;
    std::string m_pending;
    bool m_created = false;
};

// The queue record the service saves after a session: written beside,
// synced, renamed, the folder synced.
void SaveQueue(const std::string& folder, std::size_t messages)
{
    const std::string name = folder + "/Messages.tmp";
    const int fd = ::open((name + ".new").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        Fail("queue");
    const std::string record(64 + 128 * messages, 'q');
    if (::write(fd, record.data(), record.size()) < 0 || ::fsync(fd) != 0)
        Fail("queue write");
    ::close(fd);
    if (::rename((name + ".new").c_str(), name.c_str()) != 0)
        Fail("queue rename");
    const int dir = ::open(folder.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
    ::syncfs(dir);
    ::close(dir);
}

std::string FileName(const std::string& folder, std::size_t n)
{
    return folder + "/" + std::to_string(20261213000000000ULL + n) + ".msg";
}

// Fetches every message; returns how many.
std::size_t Fetch(bool imap, const char* host, int port, const char* user, const char* password,
                  const std::string& folder, const Log& log)
{
    Connection c(host, port);
    std::string greeting;
    c.ReceiveSome(greeting);
    std::size_t count = 0;
    if (!imap) {
        c.Command("USER " + std::string(user) + "\r\n");
        c.Command("PASS " + std::string(password) + "\r\n");
        c.Command("UIDL\r\n", "\r\n.\r\n");
        const std::string list = c.Command("LIST\r\n", "\r\n.\r\n");
        count = static_cast<std::size_t>(std::strtoul(list.c_str() + 4, nullptr, 10));
    } else {
        c.Tagged("l", "LOGIN " + std::string(user) + " " + password);
        const std::string select = c.Tagged("s", "SELECT INBOX");
        const auto exists = select.find(" EXISTS");
        count = static_cast<std::size_t>(std::strtoul(select.c_str() + select.rfind('*', exists) + 2, nullptr, 10));
        c.Tagged("u", "SEARCH UNDELETED");
        // The sizes of all messages, asked for in one go.
        std::string sizes;
        for (std::size_t n = 1; n <= count; ++n)
            sizes += "z" + std::to_string(n) + " FETCH " + std::to_string(n) + " (UID RFC822.SIZE)\r\n";
        if (count > 0) {
            c.Send(sizes);
            std::string replies;
            do
                c.ReceiveSome(replies);
            while (!Connection::TaggedReplyIn(replies, "z" + std::to_string(count)));
        }
    }
    log.Line(std::to_string(count) + " Emails auf dem Server gefunden, davon 0 bereits geladen.");
    for (std::size_t n = 1; n <= count; ++n) {
        struct statvfs room{};
        (void)::statvfs(folder.c_str(), &room);
        (void)::geteuid();
        const std::string name = FileName(folder, n);
        struct stat st{};
        (void)::lstat(name.c_str(), &st);
        MessageFile file(name);
        std::string data;
        if (!imap) {
            c.Send("RETR " + std::to_string(n) + "\r\n");
            // The reply line, then the message up to the final dot line;
            // the last bytes wait, since they may begin that line.
            std::size_t from = std::string::npos;
            while (true) {
                c.ReceiveSome(data);
                if (from == std::string::npos && (from = data.find("\r\n")) != std::string::npos)
                    from += 2;
                if (from == std::string::npos)
                    continue;
                if (data.size() >= from + 3 && std::string_view(data).substr(data.size() - 5) == "\r\n.\r\n") {
                    file.Add(std::string_view(data).substr(from, data.size() - 3 - from));
                    break;
                }
                if (data.size() > from + 5) {
                    file.Add(std::string_view(data).substr(from, data.size() - 5 - from));
                    data.erase(0, data.size() - 5);
                    from = 0;
                }
            }
        } else {
            const std::string tag = "b" + std::to_string(n);
            c.Send(tag + " FETCH " + std::to_string(n) + " (BODY.PEEK[])\r\n");
            // The literal's size from the first line, then its bytes, then
            // the rest up to the reply line.
            std::size_t lineEnd;
            do
                c.ReceiveSome(data);
            while ((lineEnd = data.find("\r\n")) == std::string::npos);
            std::size_t left = std::strtoul(data.c_str() + data.find('{') + 1, nullptr, 10);
            std::size_t from = lineEnd + 2;
            while (true) {
                const std::size_t have = std::min(left, data.size() - from);
                file.Add(std::string_view(data).substr(from, have));
                left -= have;
                data.erase(0, from + have);
                from = 0;
                if (left == 0 && Connection::TaggedReplyIn(data, tag))
                    break;
                c.ReceiveSome(data);
            }
        }
        file.Complete();
        log.Line("Lese Message " + std::to_string(n));
    }
    SaveQueue(folder, count);
    log.Line("Loesche Emails auf dem Server");
    for (std::size_t n = 1; n <= count; ++n) {
        if (!imap)
            c.Command("DELE " + std::to_string(n) + "\r\n");
        else
            c.Tagged("d" + std::to_string(n), "STORE " + std::to_string(n) + " +FLAGS (\\Seen \\Deleted)");
    }
    if (!imap) {
        c.Command("QUIT\r\n");
    } else {
        c.Tagged("x", "EXPUNGE");
        c.Tagged("y", "LOGOUT");
    }
    SaveQueue(folder, count);
    return count;
}

// The virus pass and the spam pass between fetch and delivery: for a
// mail without attachments or listed senders, only their log lines.
void Passes(std::size_t count, const Log& log)
{
    log.Line("Virenscan startet...");
    for (std::size_t n = 1; n <= count; ++n)
        log.Line("Scan mail " + std::to_string(n) + "...");
    log.Line("Keine Viren gefunden.");
    for (std::size_t n = 1; n <= count; ++n) {
        log.Line("Spamcheck Mail von sender@example.org, Betreff \"Message " + std::to_string(n) + "\"...");
        log.Line("-> kein SPAM.");
    }
}

void Deliver(int smtpPort, const std::string& folder, std::size_t count, const Log& log)
{
    Connection c("127.0.0.1", smtpPort);
    c.SendAtOnce();
    std::string greeting;
    c.ReceiveSome(greeting);
    c.Command("HELO floor.localdomain\r\n");
    std::vector<char> block(kSendBlock);
    const std::string ids = folder + "/msgids.tmp";
    const int created = ::open(ids.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    ::close(created);
    for (std::size_t n = 1; n <= count; ++n) {
        const std::string name = FileName(folder, n);
        if (::access(name.c_str(), R_OK) != 0)
            Fail("access");
        log.Line("Mail versenden");
        c.Command("MAIL FROM: <sender@example.org>\r\n");
        log.Line("... with recipient");
        c.Command("RCPT TO: <kollege@firma.test>\r\n");
        c.Command("DATA\r\n");
        const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            Fail("open for sending");
        for (;;) {
            const ssize_t got = ::read(fd, block.data(), block.size());
            if (got < 0)
                Fail("read");
            if (got == 0)
                break;
            c.Send(std::string_view(block.data(), static_cast<std::size_t>(got)));
            if (static_cast<std::size_t>(got) < block.size())
                break;
        }
        Pause(kPauseBeforeEndMs);
        c.Send(".\r\n");
        ::close(fd);
        std::string reply;
        c.ReceiveSome(reply);
        // The message-ID list, updated in place; a statistics line.
        const int idFd = ::open(ids.c_str(), O_WRONLY | O_CLOEXEC);
        const std::string id = "<" + std::to_string(n) + ".floor@bench.test>";
        if (::pwrite(idFd, id.data(), id.size(), static_cast<off_t>(8 + n * id.size())) < 0 ||
            ::pwrite(idFd, &n, 4, 4) < 0)
            Fail("msgids");
        ::close(idFd);
        const int stats = ::open((folder + "/mailstats.csv").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
        struct stat st{};
        ::fstat(stats, &st);
        ::stat(name.c_str(), &st);
        const std::string row = "\"date\",\"sender@example.org\",\"kollege@firma.test\"," + std::to_string(st.st_size) + "\n";
        if (::write(stats, row.data(), row.size()) < 0)
            Fail("mailstats");
        ::close(stats);
    }
    c.Command("QUIT\r\n");
    for (std::size_t n = 1; n <= count; ++n)
        ::unlink(FileName(folder, n).c_str());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 8 && !(argc == 9 && std::string_view(argv[8]) == "pauses")) {
        std::fprintf(stderr, "usage: floor pop3|imap HOST PORT USER PASSWORD SMTP_PORT FOLDER [pauses]\n");
        return 2;
    }
    g_pauses = argc == 9;
    const bool imap = std::string_view(argv[1]) == "imap";
    const std::string folder = argv[7];
    const Log log(folder);
    const std::size_t count = Fetch(imap, argv[2], std::atoi(argv[3]), argv[4], argv[5], folder, log);
    Passes(count, log);
    Deliver(std::atoi(argv[6]), folder, count, log);
    return 0;
}
