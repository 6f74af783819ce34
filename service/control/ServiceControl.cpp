/*
 * Turns signals and control socket messages into control codes on one thread, which sleeps in poll
 * until something arrives, and carries a stop over to the run loop. Run passes the codes to
 * ServiceControlHandler, which calls the application's callbacks or, for a stop,
 * StopServiceWorker. The threads share their progress through process-wide atomics;
 * g_bStopRequested also tells a first stop signal from a second. The callbacks run on the control
 * thread, so what they use must outlive the join in its destructor.
 */
#include "service/control/ServiceControl.h"

#include "core/crash/CrashHandler.h"
#include "net/NetworkWaits.h"
#include "platform/control/SdNotify.h"
#include "platform/signalsafe/LogSafeText.h"
#include "service/events/ServiceEvents.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <unistd.h>

namespace kavrin {

std::atomic<bool> g_bStopRequested{false};
std::atomic<bool> g_bWorkerStopped{false};
std::atomic<bool> g_bDebugMode{false};

namespace {

// The strings are sd_notify assignments, one to a line. READY=1 goes only with Running, because it
// tells a manager that waits for readiness that start-up is complete.
const char* NotifyText(ServiceState state)
{
    switch (state) {
    case ServiceState::StartPending:
        return "STATUS=Starting";
    case ServiceState::Running:
        return "READY=1\nSTATUS=Running";
    case ServiceState::StopPending:
        return "STOPPING=1\nSTATUS=Stopping: a running mail cycle is broken off";
    case ServiceState::Stopped:
        return "STATUS=Stopped";
    }
    return "";
}

// The console's word on the one wait a stop does not break off.
void PrintOwedReply(int secondsLeft)
{
    std::printf("Exchange still owes its reply to the end of a mail's data: %s waits for it up to %d seconds "
                "more (the configured time-out), then stops. Pressing Ctrl+C again ends it at once, and that "
                "mail may then be delivered twice.\n",
                kServiceDisplayName, secondsLeft);
    std::fflush(stdout);
}

} // namespace

bool ReportServiceStatus(ServiceState state)
{
    if (g_bDebugMode)
        return true;
    std::string error;
    if (SdNotify(NotifyText(state), &error))
        return true;
    WriteEventError("SetServiceStatus");
    std::fprintf(stderr, "KavrinSrv: status report failed: %s\n", error.c_str());
    return false;
}

void StopServiceWorker(const std::function<void()>& wakeRunLoop)
{
    // Set before anything is woken: a run loop woken first could look at the flag, find no stop
    // and go back to sleep.
    g_bStopRequested = true;
    // A mail cycle under way does not sit out its servers' time-outs: its
    // connections fail now, and its sessions end as failed ones do.
    EndNetworkWaits();
    if (wakeRunLoop)
        wakeRunLoop();
}

// SIGINT (2) ends as 130 and SIGTERM (15) as 143. No destructors or atexit handlers run, and stdio
// need not be flushed, hence the explicit fflush after the message.
void StopAtOnce(int signo)
{
    if (g_bDebugMode) {
        std::printf("Stopping %s at once.\n", kServiceDisplayName);
        std::fflush(stdout);
    }
    // As a process ended by the signal reports itself to its shell.
    std::_Exit(128 + signo);
}

void MarkWorkerStopped()
{
    g_bWorkerStopped = true;
    g_bWorkerStopped.notify_all();
}

void ServiceControlHandler(int code, const ServiceControlActions& actions)
{
    switch (code) {
    case SERVICE_CONTROL_STOP:
        if (g_bStopRequested)
            return; // a second stop request while waiting changes nothing
        if (g_bDebugMode) {
            std::printf("Stopping %s.\n", kServiceDisplayName);
            std::printf("Its network waits end now: a running mail cycle ends its sessions as failed and saves "
                        "the queue. Press Ctrl+C again to end at once.\n");
            std::fflush(stdout);
            SetOwedReplyNotice(&PrintOwedReply);
        }
        (void)ReportServiceStatus(ServiceState::StopPending);
        StopServiceWorker(actions.wakeRunLoop);
        TellOwedReply();
        return;
    case ServiceControlCycleNow:
        // A callback may be left empty; calling an empty std::function would throw, and Run
        // catches nothing.
        if (actions.cycleNow)
            actions.cycleNow();
        break;
    case ServiceControlReplayLog:
        if (actions.replayLog)
            actions.replayLog();
        break;
    default:
        break;
    }
}

ServiceControlThread::ServiceControlThread(const std::string& runFolder, ServiceControlActions actions)
    : m_actions(std::move(actions)), m_socket(runFolder)
{
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0)
        throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
    // Started last, because Run uses the callbacks, the signals, the socket and the eventfd
    // straight away.
    m_thread = kavrin::StartThread([this] { Run(); });
}

ServiceControlThread::~ServiceControlThread()
{
    // The count stays in the eventfd, which Run never reads, so the wake is not lost if the thread
    // is inside a callback now. The descriptor is closed only after the join, when poll can no
    // longer be using it.
    const std::uint64_t one = 1;
    (void)!::write(m_wakeFd, &one, sizeof one);
    if (m_thread.joinable())
        m_thread.join();
    ::close(m_wakeFd);
}

void ServiceControlThread::Run()
{
    while (true) {
        pollfd fds[3] = {{m_signals.Fd(), POLLIN, 0}, {m_socket.Fd(), POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            std::fprintf(stderr, "KavrinSrv: control thread poll failed: %s\n", std::strerror(errno));
            return;
        }
        if (fds[2].revents)
            return;
        if (fds[0].revents) {
            // SIGINT and SIGTERM waiting together are both read in this loop: the first requests
            // the stop, the second finds the flag set and ends the process.
            while (const auto signo = m_signals.Read()) {
                switch (*signo) {
                case SIGTERM:
                case SIGINT:
                    // The first asks for the stop; one more, while the
                    // service still winds down, ends it there and then.
                    if (g_bStopRequested)
                        StopAtOnce(*signo);
                    ServiceControlHandler(SERVICE_CONTROL_STOP, m_actions);
                    break;
                case SIGUSR1:
                    ServiceControlHandler(ServiceControlCycleNow, m_actions);
                    break;
                case SIGUSR2:
                    ServiceControlHandler(ServiceControlReplayLog, m_actions);
                    break;
                default:
                    break;
                }
            }
        }
        if (fds[1].revents) {
            std::string text;
            while (true) {
                // Cleared each time because empty text without a known code is what ends the loop;
                // text left from the last message would keep it going.
                text.clear();
                const auto code = m_socket.Receive(&text);
                // Only these two codes pass; a stop comes by signal. A result without a value
                // equals neither and goes on to the text test.
                if (code == ServiceControlCycleNow || code == ServiceControlReplayLog)
                    ServiceControlHandler(*code, m_actions);
                else if (text.empty())
                    break; // nothing more waiting
                else
                    std::fprintf(stderr, "KavrinSrv: control socket: ignored \"%s\"\n", LogSafe(text).c_str());
            }
        }
    }
}

} // namespace kavrin
