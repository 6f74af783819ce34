/*
 * Configures and launches a foreground vsftpd that logs on local users and starts them in the
 * given account's home. The constructor checks for root, prepares the empty folder, and then lets
 * the launcher call back with a port for which the configuration is written. Console output and
 * the server's own log go to separate files in the temporary folder, and Log() joins them.
 */
#include "tests/support/Vsftpd.h"

#include "tests/support/TextFile.h"

#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace kavrin::test {

Vsftpd::Vsftpd(const TestAccount& account)
{
    if (::geteuid() != 0)
        throw std::runtime_error("vsftpd needs root to log local users on");
    // vsftpd's empty folder must belong to root and be writable by no one else.
    std::filesystem::create_directories(m_folder / "empty");
    ::chmod((m_folder / "empty").c_str(), 0555);
    // Log() is handed over as a callback, so the launcher can fetch the text while this
    // constructor is still running. It relies on m_folder, which is already built at that point.
    m_process = StartLoopbackDaemon(
        "vsftpd",
        [&](unsigned port) -> std::vector<std::string> {
            // The file is rewritten on each callback, so it matches the port being tried, and a
            // failed write throws before any command is returned. The umask of 022 takes group and
            // other write permission from uploads: 0666 becomes 0644.
            WriteTextFile(m_folder / "vsftpd.conf",
                          "listen=YES\n"
                          "listen_ipv6=NO\n"
                          "listen_address=127.0.0.1\n"
                          "listen_port=" + std::to_string(port) + "\n"
                          "background=NO\n"
                          "anonymous_enable=NO\n"
                          "local_enable=YES\n"
                          "write_enable=YES\n"
                          "local_umask=022\n"
                          "local_root=" + account.home + "\n"
                          "pasv_enable=YES\n"
                          "port_enable=YES\n"
                          "connect_from_port_20=NO\n"
                          "pam_service_name=vsftpd\n"
                          "userlist_enable=NO\n"
                          "secure_chroot_dir=" + (m_folder / "empty") + "\n"
                          "seccomp_sandbox=NO\n"
                          "isolate=NO\n"
                          "isolate_network=NO\n"
                          "xferlog_enable=YES\n"
                          "vsftpd_log_file=" + (m_folder / "vsftpd.log") + "\n"
                          "log_ftp_protocol=YES\n"
                          "ftpd_banner=Kavrin test FTP\n");
            return {"/usr/sbin/vsftpd", m_folder / "vsftpd.conf"};
        },
        m_folder / "vsftpd.out", [this] { return Log(); }, m_port);
}

std::string Vsftpd::Log() const
{
    // Console output comes first, then the server log. A file that does not exist yet adds
    // nothing, so this also works when vsftpd stopped before opening its log.
    return ReadTextFile(m_folder.path() / "vsftpd.out") + ReadTextFile(m_folder.path() / "vsftpd.log");
}

} // namespace kavrin::test
