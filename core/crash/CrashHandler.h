// The crash logger. Once installed, a fatal signal (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGABRT) or an exception that no handler caught appends
// one record to the crash log beside the program's other files: the
// exception code that matches the signal, its name, the faulting address
// and a stack trace with module-relative addresses (see StackTrace.h). It
// then writes the fatal text to standard error and the system log, restores
// the signal's default action and raises it again, so the process still
// dies by that signal for the service manager and a core dump.
//
// The handler is async-signal-safe: everything it needs (file names, the
// stack reserve, the local time zone's offsets, the unwinder) is prepared at
// installation; it allocates nothing and uses no stdio. It runs on a
// 128 KiB reserve stack of the failing thread, so a stack overflow is
// logged too: the installing thread gets one at installation, and every
// thread the service starts gets its own (StartThread). The crash log is "<program folder><program name>.exp.log",
// moved to ".old" once it has reached 1 MiB; when the program's path is
// unknown, or the file cannot be opened, the record goes to standard error.
#pragma once

#include <string>
#include <thread>
#include <utility>

namespace kavrin {

// Installs the handlers; later calls change nothing.
void InstallCrashHandler();

// Gives the calling thread its reserve stack for the handler (once; it is
// released when the thread ends).
void ReserveCrashStackForThisThread();

// A thread that runs body on its own stack with its reserve stack in place.
template <class Body>
std::thread StartThread(Body&& body)
{
    return std::thread([body = std::forward<Body>(body)]() mutable {
        ReserveCrashStackForThisThread();
        body();
    });
}

// The crash log's name: the folder followed by the base name of the
// program and ".exp.log"; "" when the program path is empty.
[[nodiscard]] std::string CrashLogFileName(const std::string& folder, const std::string& programPath);

} // namespace kavrin
