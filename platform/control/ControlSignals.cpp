/*
 * Turns the control signals into data read from a descriptor. BlockControlSignals has to come
 * first, because an unblocked signal takes its normal action instead of waiting for the signalfd;
 * both use ControlSet, so the blocked and the read signals stay the same.
 */
#include "platform/control/ControlSignals.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string>
#include <sys/signalfd.h>
#include <unistd.h>

namespace kavrin {
namespace {

sigset_t ControlSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signo : {SIGTERM, SIGINT, SIGUSR1, SIGUSR2})
        sigaddset(&set, signo);
    return set;
}

} // namespace

void BlockControlSignals()
{
    const sigset_t set = ControlSet();
    // pthread_sigmask returns its error number and does not set errno.
    const int rc = ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    if (rc != 0)
        throw std::runtime_error(std::string("cannot block the control signals: ") + std::strerror(rc));
}

ControlSignals::ControlSignals()
{
    const sigset_t set = ControlSet();
    m_fd = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (m_fd < 0)
        throw std::runtime_error(std::string("signalfd: ") + std::strerror(errno));
}

ControlSignals::~ControlSignals()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::optional<int> ControlSignals::Read()
{
    signalfd_siginfo info{};
    ssize_t n;
    do
        n = ::read(m_fd, &info, sizeof info);
    while (n < 0 && errno == EINTR);
    // With nothing pending, the non-blocking read fails and ends here as an empty result.
    if (n != static_cast<ssize_t>(sizeof info))
        return std::nullopt;
    return static_cast<int>(info.ssi_signo);
}

} // namespace kavrin
