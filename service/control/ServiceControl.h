// The service shell: the stop handshake between the control thread and the
// thread that runs the run loop, the status reports to the service manager,
// and the control thread itself.
//
// The control thread is the only place where control requests arrive: the
// signals (SIGTERM/SIGINT stop, SIGUSR1 = code 128, SIGUSR2 = code 129),
// read through a signalfd, and the codes 128/129 sent to the control socket.
// A stop sets the stop flag and ends every network wait of the process: a
// running mail cycle's sessions fail at once (they keep what they fetched,
// delete nothing more and the queue is saved), and the run loop returns
// after the cycle. The control thread goes on listening meanwhile: a second
// stop signal ends the process at once.
#pragma once

#include "platform/control/ControlSignals.h"
#include "platform/control/ControlSocket.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace kavrin {

inline constexpr const char* kServiceName = "Kavrin";
inline constexpr const char* kServiceDisplayName = "Kavrin: Exchg-POP3 connector";

inline constexpr int SERVICE_CONTROL_STOP = 1;
inline constexpr int ServiceControlCycleNow = 128;
inline constexpr int ServiceControlReplayLog = 129;

enum class ServiceState { StartPending, Running, StopPending, Stopped };

// Set once by StopServiceWorker; the run loop looks at it every pass.
extern std::atomic<bool> g_bStopRequested;
// Set once when the run loop has returned (MarkWorkerStopped).
extern std::atomic<bool> g_bWorkerStopped;
// Started with "debug": status reports are not sent, stops are announced
// on the console.
extern std::atomic<bool> g_bDebugMode;

// Reports the state to the service manager (nothing in debug mode or
// without one). A failed report is written as the error event
// "SetServiceStatus"; the result says whether it went out.
bool ReportServiceStatus(ServiceState state);

// Requests the stop, ends the network waits and the run loop's wait
// (`wakeRunLoop`, when given); returns at once. The run loop returns after
// the cycle it runs, if any.
void StopServiceWorker(const std::function<void()>& wakeRunLoop = {});
// The second stop signal: ends the process now, with 128 + the signal's
// number as its exit status.
[[noreturn]] void StopAtOnce(int signo);
// The run loop has returned: sets g_bWorkerStopped and wakes a stop that
// waits for it.
void MarkWorkerStopped();

// What the control codes do to the application.
struct ServiceControlActions {
    std::function<void()> cycleNow;  // code 128
    std::function<void()> replayLog; // code 129
    // The stop flag is set: the run loop, which may be sleeping until its
    // next minute, must look at it now.
    std::function<void()> wakeRunLoop;
};

// Acts on one control code (1 stop, 128, 129; others are ignored).
void ServiceControlHandler(int code, const ServiceControlActions& actions);

class ServiceControlThread {
public:
    // Opens the signalfd and binds the control socket in runFolder; throws
    // std::runtime_error with the reason when either is impossible. The
    // control signals must already be blocked (BlockControlSignals).
    ServiceControlThread(const std::string& runFolder, ServiceControlActions actions);
    // Ends the thread (after the run loop has returned) and releases the
    // control socket.
    ~ServiceControlThread();
    ServiceControlThread(const ServiceControlThread&) = delete;
    ServiceControlThread& operator=(const ServiceControlThread&) = delete;

private:
    void Run();

    ServiceControlActions m_actions;
    ControlSignals m_signals;
    ControlSocket m_socket;
    int m_wakeFd = -1;
    std::thread m_thread;
};

} // namespace kavrin
