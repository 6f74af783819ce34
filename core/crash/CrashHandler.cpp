// The crash logger's installation, its signal handler and terminate hook,
// the record with its rotation, and the fatal text.
#include "core/crash/CrashHandler.h"

#include "core/crash/ExceptionCodes.h"
#include "core/crash/LocalTimeTable.h"
#include "core/crash/StackTrace.h"
#include "platform/ProgramFolder.h"
#include "platform/signalsafe/SignalSafeText.h"
#include "platform/syslog/SyslogDatagram.h"

#include <cxxabi.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>

namespace kavrin {
namespace {

constexpr std::size_t kReserveStackBytes = 128 * 1024;
constexpr off_t kRotateBytes = 1024 * 1024;
constexpr int kMaxFrames = 128;
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// Where the fatal text asks for the crash log to be sent.
constexpr const char* kSupportAddress = "support@kavrin.example";

// Everything the handler reads, prepared at installation.
struct CrashState {
    std::string logName; // "" for standard error
    std::string oldName;
    std::string syslogPath;
    std::string ident;
    LocalTimeTable clock;
    std::atomic<unsigned long> traces{0};
    std::atomic<pid_t> writer{0}; // the thread writing a record, 0 for none
};

// Never destroyed: a crash while the process exits still finds it whole.
CrashState& State()
{
    static union Holder {
        Holder() : state() {}
        ~Holder() {}
        CrashState state;
    } holder;
    return holder.state;
}

// What the record says about one crash.
struct CrashFacts {
    ExceptionFacts exception;
    int flags = 0;
    std::uintptr_t address = 0;
};

int OpenCrashLog(const CrashState& state)
{
    if (state.logName.empty())
        return STDERR_FILENO;
    const auto open = [&] {
        return ::open(state.logName.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0640);
    };
    int fd = open();
    struct stat status {};
    if (fd >= 0 && ::fstat(fd, &status) == 0 && status.st_size >= kRotateBytes) {
        ::close(fd);
        ::unlink(state.oldName.c_str());
        ::rename(state.logName.c_str(), state.oldName.c_str());
        fd = open();
    }
    return fd >= 0 ? fd : STDERR_FILENO;
}

void PutAddress(SignalSafeText& text, std::uintptr_t address)
{
    text.Put("0x");
    text.Hex(address);
}

// "######## EXCEPTION: ..." and the trace, appended to the crash log.
void WriteExceptionLog(CrashState& state, const CrashFacts& facts, void* const* frames, int count, int first,
                       bool firstIsExact)
{
    const int fd = OpenCrashLog(state);
    char buffer[512];
    SignalSafeText line(buffer, sizeof buffer, fd);
    line.Put("######## EXCEPTION: ");
    PutAddress(line, facts.exception.code);
    line.Put(" at address: ");
    PutAddress(line, facts.address);
    line.Put(": ");
    line.Put(ExceptionName(facts.exception.code));
    line.Put(' ');
    if (facts.exception.access != AccessKind::None) {
        line.Put(facts.exception.access == AccessKind::Read ? " read attempt to address " : " write attempt to address ");
        PutAddress(line, facts.exception.accessAddress);
        line.Put(' ');
    }
    line.Put('\n');

    if (count <= 0) {
        line.Unsigned(state.traces.load());
        line.Put(": Stackwalker not initialized (or was not able to initialize)!\n");
    } else {
        const unsigned long counter = ++state.traces;
        std::tm now{};
        state.clock.ToLocal(::time(nullptr), now);
        line.Unsigned(counter);
        line.Put(": ");
        line.Decimal(now.tm_mon + 1, 2);
        line.Put('/');
        line.Decimal(now.tm_mday, 2);
        line.Put('/');
        line.Decimal(now.tm_year % 100, 2);
        line.Put(' ');
        line.TimeOfDay(now.tm_hour, now.tm_min, now.tm_sec);
        line.Put('\n');
        (void)line.FlushTo(fd);
        WriteStackTrace(fd, counter, frames, count, first, firstIsExact);
    }
    line.Put("\n\n");
    (void)line.FlushTo(fd);
    if (fd != STDERR_FILENO)
        ::close(fd);
}

// The record, the fatal text on standard error and in the system log. One
// crash at a time: a second thread that fails meanwhile waits its turn. A
// thread that fails again while it writes (a fault in the terminate hook's
// record) writes nothing more and goes on to die.
void ReportCrash(const CrashFacts& facts, void* const* frames, int count, int first, bool firstIsExact)
{
    CrashState& state = State();
    const auto self = static_cast<pid_t>(::syscall(SYS_gettid));
    for (pid_t idle = 0; !state.writer.compare_exchange_strong(idle, self); idle = 0) {
        if (idle == self)
            return;
        const timespec pause{0, 1000000};
        ::nanosleep(&pause, nullptr);
    }
    WriteExceptionLog(state, facts, frames, count, first, firstIsExact);

    char buffer[512];
    SignalSafeText fatal(buffer, sizeof buffer);
    fatal.Put("*** Unhandled Exception!\n   ExpCode: ");
    PutAddress(fatal, facts.exception.code);
    fatal.Put("\n   ExpFlags: ");
    fatal.Decimal(facts.flags);
    fatal.Put("\n   ExpAddress: ");
    PutAddress(fatal, facts.address);
    fatal.Put("\n   Please email KavrinSrv.exe.exp.log file to ");
    fatal.Put(kSupportAddress);
    fatal.Put("!");
    std::tm now{};
    state.clock.ToLocal(::time(nullptr), now);
    (void)SendSyslogDatagram(state.syslogPath.c_str(), SyslogSeverity::Error, state.ident.c_str(),
                             static_cast<long>(::getpid()), now, std::string_view(fatal.Data(), fatal.Size()));
    fatal.Put('\n');
    (void)fatal.FlushTo(STDERR_FILENO);
    state.writer = 0;
}

std::uintptr_t ProgramCounter(const ucontext_t& context)
{
#if defined(__x86_64__)
    return static_cast<std::uintptr_t>(context.uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<std::uintptr_t>(context.uc_mcontext.pc);
#else
    (void)context;
    return 0;
#endif
}

std::uintptr_t StackPointer(const ucontext_t& context)
{
#if defined(__x86_64__)
    return static_cast<std::uintptr_t>(context.uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
    return static_cast<std::uintptr_t>(context.uc_mcontext.sp);
#else
    (void)context;
    return 0;
#endif
}

// 1 for a write, 0 for a read, -1 when the processor does not say.
int WriteAccess(const ucontext_t& context)
{
#if defined(__x86_64__)
    return (context.uc_mcontext.gregs[REG_ERR] & 2) != 0 ? 1 : 0; // page-fault error code: W/R bit
#else
    (void)context;
    return -1;
#endif
}

void RestoreDefaultAction(int signo)
{
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    ::sigaction(signo, &standard, nullptr);
}

void CrashHandlerExceptionFilter(int signo, siginfo_t* info, void* context)
{
    const int savedErrno = errno;
    const auto& interrupted = *static_cast<const ucontext_t*>(context);
    SignalFacts signal;
    signal.signo = signo;
    signal.code = info->si_code;
    signal.faultAddress = reinterpret_cast<std::uintptr_t>(info->si_addr);
    signal.stackPointer = StackPointer(interrupted);
    signal.writeAccess = WriteAccess(interrupted);

    CrashFacts facts;
    facts.exception = FactsOfSignal(signal);
    facts.address = ProgramCounter(interrupted);

    // The trace starts at the interrupted instruction, past the handler's
    // own frames and the signal trampoline.
    void* frames[kMaxFrames];
    const int count = CaptureStack(frames, kMaxFrames);
    int first = 0;
    while (first < count && reinterpret_cast<std::uintptr_t>(frames[first]) != facts.address)
        ++first;
    const bool found = first < count;
    ReportCrash(facts, frames, count, found ? first : 0, found);

    // Die by the same signal, by its default action: when the handler
    // returns, the raised signal is delivered (a fault would also recur).
    RestoreDefaultAction(signo);
    ::raise(signo);
    errno = savedErrno;
}

// The text the C++ runtime's own handler writes, with what was thrown.
void DescribeUncaughtException()
{
    char buffer[1024];
    SignalSafeText text(buffer, sizeof buffer, STDERR_FILENO);
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (type == nullptr) {
        text.Put("terminate called without an active exception\n");
    } else {
        char name[512];
        DemangleInto(type->name(), true, name, sizeof name);
        text.Put("terminate called after throwing an instance of '");
        text.Put(name);
        text.Put("'\n");
        try {
            throw;
        } catch (const std::exception& e) {
            text.Put("  what():  ");
            text.Put(e.what());
            text.Put('\n');
        } catch (...) {
        }
    }
    (void)text.FlushTo(STDERR_FILENO);
}

[[noreturn]] void TerminateHook()
{
    void* frames[kMaxFrames];
    const int count = CaptureStack(frames, kMaxFrames);
    CrashFacts facts;
    facts.exception.code = kCppException;
    facts.flags = 1; // not continuable
    facts.address = count > 1 ? reinterpret_cast<std::uintptr_t>(frames[1]) : 0;
    ReportCrash(facts, frames, count, count > 1 ? 1 : 0, false);
    DescribeUncaughtException();

    // End as the runtime would, by SIGABRT, without a second record.
    RestoreDefaultAction(SIGABRT);
    std::abort();
}

// The reserve stack of one thread: the handler runs on it, so a stack
// overflow in that thread still leaves its record. Mapped of its own and
// never written before a crash, so it takes no memory until then (zeroed
// heap memory would be resident in every thread). Its lowest page is a
// guard: a handler that overflows it faults instead of writing below.
// Switched off before it is unmapped when the thread ends.
struct ThreadReserveStack {
    void* mapping = nullptr;
    ThreadReserveStack() = default;
    ThreadReserveStack(const ThreadReserveStack&) = delete;
    ThreadReserveStack& operator=(const ThreadReserveStack&) = delete;
    ~ThreadReserveStack()
    {
        if (!mapping)
            return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
        ::munmap(mapping, kReserveStackBytes + GuardBytes());
    }
    static std::size_t GuardBytes() { return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)); }
};

thread_local ThreadReserveStack t_reserveStack;

} // namespace

void ReserveCrashStackForThisThread()
{
    if (t_reserveStack.mapping)
        return;
    const std::size_t guard = ThreadReserveStack::GuardBytes();
    void* mapping = ::mmap(nullptr, kReserveStackBytes + guard, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK | MAP_NORESERVE, -1, 0);
    if (mapping == MAP_FAILED)
        return; // the thread runs without: a crash in it still ends it, with less of a record
    (void)::mprotect(mapping, guard, PROT_NONE);
    t_reserveStack.mapping = mapping;
    stack_t reserve{};
    reserve.ss_sp = static_cast<char*>(mapping) + guard;
    reserve.ss_size = kReserveStackBytes;
    ::sigaltstack(&reserve, nullptr);
}

std::string CrashLogFileName(const std::string& folder, const std::string& programPath)
{
    if (programPath.empty())
        return {};
    std::string name = folder;
    if (!name.empty() && name.back() != '/')
        name += '/';
    return name + std::filesystem::path(programPath).filename().string() + ".exp.log";
}

void InstallCrashHandler()
{
    static std::once_flag once;
    std::call_once(once, [] {
        CrashState& state = State();
        std::error_code ec;
        const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        const std::string program = ec ? std::string() : exe.string();
        // Absolute: the service changes its working directory later.
        const auto folder = std::filesystem::absolute(ProgramFolder(), ec);
        state.logName = CrashLogFileName(ec ? ProgramFolder() : folder.string(), program);
        state.oldName = state.logName.empty() ? std::string() : state.logName + ".old";
        state.syslogPath = SyslogSocketPath();
        state.ident = program.empty() ? "KavrinSrv" : exe.filename().string();
        state.clock.Prepare(::time(nullptr));
        PrepareStackTrace(program);

        ReserveCrashStackForThisThread();

        struct sigaction action {};
        action.sa_sigaction = CrashHandlerExceptionFilter;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        for (const int signo : kCrashSignals)
            sigaddset(&action.sa_mask, signo);
        for (const int signo : kCrashSignals)
            ::sigaction(signo, &action, nullptr);
        std::set_terminate(TerminateHook);
    });
}

} // namespace kavrin
