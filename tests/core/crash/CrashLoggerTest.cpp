// The crash logger: a child process that fails on purpose in each way a
// process can (a read and a write at address 0, a stack overflow, a
// division by zero, an illegal instruction, a bus error, abort(), a signal
// sent to it, an exception nobody catches) leaves one record whose header
// names the matching exception code, whose trace names the failing
// function, and dies by the signal; the fatal text reaches standard error
// and the system log; the log moves to ".old" at 1 MiB.
#include "core/crash/CrashHandler.h"
#include "core/crash/ExceptionCodes.h"
#include "tests/support/SyslogPeer.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TextFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <stdexcept>
#include <thread>

// The failures are meant to happen: a sanitizer build must not report them
// in their place.
#define KAVRIN_MEANT_FAILURE __attribute__((noinline, no_sanitize("address", "undefined")))

// Exported (the test program exports its symbols), so traces can name them.
namespace kavrin::crashtest {

// Volatile hides the value from the optimizer, which could otherwise see a null access and drop or
// replace it. The two division operands below are volatile for the same reason.
volatile std::uintptr_t g_zero = 0;
volatile int g_intZero = 0;
volatile int g_intSeven = 7;
// Read at each level, this gives the recursion a possible end, so the compiler cannot treat it as
// endless.
volatile bool g_stopRecursion = false;

// Reading through a pointer to volatile makes the load happen although its value is discarded. The
// macro's noinline keeps the function as a frame of its own, which the trace must name.
KAVRIN_MEANT_FAILURE void ReadAddressZero()
{
    (void)*reinterpret_cast<volatile int*>(g_zero);
}

KAVRIN_MEANT_FAILURE void WriteAddressZero()
{
    *reinterpret_cast<volatile int*>(g_zero) = 1;
}

KAVRIN_MEANT_FAILURE int RecurseForEver(int depth)
{
    // The volatile array makes each level use at least 512 bytes of stack, so the overflow comes
    // soon.
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (g_stopRecursion)
        return 0;
    // Adding frame[0] after the call leaves work to do on return. A plain tail call could be
    // turned into a loop that never uses up the stack.
    return RecurseForEver(depth + 1) + frame[0];
}

KAVRIN_MEANT_FAILURE void DivideByZero()
{
    // The operands are integers because a floating-point division by zero normally yields infinity
    // and raises no signal.
    volatile int result = g_intSeven / g_intZero;
    (void)result;
}

__attribute__((noinline)) void ExecuteIllegalInstruction() { __builtin_trap(); }

// Reads a mapped page whose file was cut away beneath it.
KAVRIN_MEANT_FAILURE void ReadPastTheEndOfAMappedFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // The file needs its full page before it is mapped. Status 3 marks a failed preparation, which
    // the test cannot mistake for death by a signal.
    if (fd < 0 || ::ftruncate(fd, 4096) != 0)
        std::_Exit(3);
    void* page = ::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
    // Cutting the file after mapping leaves the address mapped with nothing behind it; the read
    // below then raises SIGBUS, where an unmapped address would raise SIGSEGV.
    if (page == MAP_FAILED || ::ftruncate(fd, 0) != 0)
        std::_Exit(3);
    (void)*static_cast<volatile char*>(page);
}

__attribute__((noinline)) void Abort() { std::abort(); }

__attribute__((noinline)) void ThrowFromAThread()
{
    // An exception leaving a thread's function ends in std::terminate and abort(). Thrown directly
    // in the test statement, it would be caught by the test framework instead.
    std::thread([] { throw std::runtime_error("nobody catches this"); }).join();
}

} // namespace kavrin::crashtest

namespace {

using kavrin::test::ReadTextFile;
using kavrin::test::SyslogPeer;
using kavrin::test::TempFolder;
using kavrin::test::WriteTextFile;
namespace crashtest = kavrin::crashtest;

// A pattern searched for within the child's standard error, so other output may surround it. It
// uses bracket classes because POSIX expressions have no \d for digits.
constexpr const char* kFatalText = "\\*\\*\\* Unhandled Exception!\n   ExpCode: 0x[0-9A-F]{8}\n   ExpFlags: [01]\n"
                                   "   ExpAddress: 0x[0-9A-F]{8,}\n   Please email KavrinSrv\\.exe\\.exp\\.log file to "
                                   "[^ ]+!";

// The child's side: no core file, the logger, then the failure.
void CrashWith(const std::function<void()>& failure)
{
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    // Installed in the child alone, so the parent's signal handling stays as it was. The
    // environment must be set before this call.
    kavrin::InstallCrashHandler();
    failure();
    // If the failure does not happen, the child leaves with status 0, and the parent's check for a
    // signal fails.
    std::_Exit(0); // not reached
}

// The crash log of this test program in the folder.
std::string CrashLogIn(const TempFolder& folder)
{
    // The log is named after the running executable. The forked child has the same one, so the
    // parent can work out the path itself.
    return kavrin::CrashLogFileName(folder.path().string(), std::filesystem::read_symlink("/proc/self/exe").string());
}

// Each test gets its own folder, used as the program folder through the environment, which the
// forked child inherits. The system log is pointed at a socket that does not exist, so that
// records stay out of the real one.
class CrashLogger : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The child is a fork of this process at the failing statement, so
        // it shares this folder (a re-executed child would make its own).
        GTEST_FLAG_SET(death_test_style, "fast");
        ::setenv("KAVRIN_HOME", m_folder.path().c_str(), 1);
        ::setenv("KAVRIN_SYSLOG_SOCKET", (m_folder / "no-syslog").c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("KAVRIN_HOME");
        ::unsetenv("KAVRIN_SYSLOG_SOCKET");
    }

    TempFolder m_folder;
};

TEST_F(CrashLogger, EachKindOfFailureLeavesItsRecordAndDiesByItsSignal)
{
    const std::string mapped = m_folder / "mapped";
    // Headers are patterns for the whole rest of the line, so their trailing blanks count.
    // Functions are plain text and must equal the demangled name, parameter types included.
    const struct {
        const char* what;
        std::function<void()> failure;
        int signo;
        std::string header; // after "######## EXCEPTION: "
        std::string function; // in the trace; "" when not checked
    } cases[] = {
        {"read at address 0", crashtest::ReadAddressZero, SIGSEGV,
         "0xC0000005 at address: 0x[0-9A-F]{8,}: ACCESS VIOLATION  read attempt to address 0x00000000 ",
         "kavrin::crashtest::ReadAddressZero()"},
        {"write at address 0", crashtest::WriteAddressZero, SIGSEGV,
         "0xC0000005 at address: 0x[0-9A-F]{8,}: ACCESS VIOLATION  write attempt to address 0x00000000 ",
         "kavrin::crashtest::WriteAddressZero()"},
        {"stack overflow", [] { (void)crashtest::RecurseForEver(0); }, SIGSEGV,
         "0xC00000FD at address: 0x[0-9A-F]{8,}: STACK OVERFLOW ", "kavrin::crashtest::RecurseForEver(int)"},
        // Every thread the service starts has its own reserve stack.
        {"stack overflow in another thread",
         [] {
             std::thread thread = kavrin::StartThread([] { (void)crashtest::RecurseForEver(0); });
             // The join does not return: the signal in the other thread ends the whole process.
             thread.join();
         },
         SIGSEGV, "0xC00000FD at address: 0x[0-9A-F]{8,}: STACK OVERFLOW ", "kavrin::crashtest::RecurseForEver(int)"},
        {"division by zero", crashtest::DivideByZero, SIGFPE,
         "0xC0000094 at address: 0x[0-9A-F]{8,}: INT DIVIDE BY ZERO ", "kavrin::crashtest::DivideByZero()"},
        {"illegal instruction", crashtest::ExecuteIllegalInstruction, SIGILL,
         "0xC000001D at address: 0x[0-9A-F]{8,}: ILLEGAL INSTRUCTION ",
         "kavrin::crashtest::ExecuteIllegalInstruction()"},
        {"bus error", [&] { crashtest::ReadPastTheEndOfAMappedFile(mapped); }, SIGBUS,
         "0xC0000006 at address: 0x[0-9A-F]{8,}: IN PAGE ERROR ",
         "kavrin::crashtest::ReadPastTheEndOfAMappedFile(std::__cxx11::basic_string<char, std::char_traits<char>, "
         "std::allocator<char> > const&)"},
        {"abort", crashtest::Abort, SIGABRT, "0x40000015 at address: 0x[0-9A-F]{8,}: FATAL APP EXIT ",
         "kavrin::crashtest::Abort()"},
        {"a signal sent to it", [] { ::raise(SIGSEGV); }, SIGSEGV,
         "0xC0000005 at address: 0x[0-9A-F]{8,}: ACCESS VIOLATION ", ""},
        {"an exception nobody catches", crashtest::ThrowFromAThread, SIGABRT,
         "0xE06D7363 at address: 0x[0-9A-F]{8,}: C\\+\\+ EXCEPTION ", ""},
    };
    const std::string log = CrashLogIn(m_folder);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The logger appends, so the previous case's record has to go; the pattern below accepts a
        // file of exactly one record.
        std::filesystem::remove(log);
        // Only the uncaught exception combines SIGABRT with an unchecked function; the abort case
        // names one. Its fatal text must be followed directly by the C++ runtime's own message.
        const std::string stderrText = c.signo == SIGABRT && c.function.empty()
                                           ? std::string(kFatalText) +
                                                 "\nterminate called after throwing an instance of "
                                                 "'std::runtime_error'\n  what\\(\\):  nobody catches this\n"
                                           : std::string(kFatalText);
        // The child is forked here and has ended when the macro returns, so its record is complete
        // when the parent reads it.
        EXPECT_EXIT(CrashWith(c.failure), ::testing::KilledBySignal(c.signo), stderrText);

        const std::string record = ReadTextFile(log);
        std::smatch parts;
        // Group 1 is the header after its prefix, group 2 the trace lines. A date and time line
        // stands between them, and two empty lines close the record.
        const std::regex form("######## EXCEPTION: (.*)\n1: \\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\n"
                              "((?:1: [^\n]*\n)+)\n\n");
        // It has to stop the test on failure, since the groups used below are filled by a match
        // alone.
        ASSERT_TRUE(std::regex_match(record, parts, form)) << record;
        EXPECT_TRUE(std::regex_match(parts[1].str(), std::regex(c.header))) << parts[1];
        const std::string trace = parts[2];
        // The trace should begin at the failure, without the frames the logger itself adds.
        EXPECT_EQ(trace.find("CrashHandler"), std::string::npos) << "the handler's own frames:\n" << trace;
        if (!c.function.empty()) {
            // The failing function is the first frame, or the first of ours
            // below the C library's.
            const std::regex frame("1: ([^(\n]+)\\(0x[0-9A-F]+\\) \\+\\d+ bytes \\(([^\n]*)\\)\n");
            // One matching frame is enough. Its second group is compared as text, because function
            // names contain parentheses and asterisks that a pattern would interpret.
            bool named = false;
            for (auto it = std::sregex_iterator(trace.begin(), trace.end(), frame); it != std::sregex_iterator(); ++it)
                named = named || (*it)[2] == c.function;
            EXPECT_TRUE(named) << trace;
        }
    }
}

TEST_F(CrashLogger, TheLogMovesToOldAtOneMebibyte)
{
    const std::string log = CrashLogIn(m_folder);
    const std::string old = log + ".old";
    // The limit is inclusive and looks at the size before the new record: 1048575 bytes are still
    // appended to, although the record takes the file past 1 MiB, while 1048576 are moved away.
    const struct {
        std::size_t size;
        bool rotated;
    } cases[] = {{1048575, false}, {1048576, true}, {2000000, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string before(c.size, 'x');
        WriteTextFile(log, before);
        // An older ".old" file is there in each round, to show that a move replaces it and an
        // append leaves it alone.
        WriteTextFile(old, "previous old file");
        EXPECT_EXIT(CrashWith(crashtest::ReadAddressZero), ::testing::KilledBySignal(SIGSEGV), "Unhandled Exception");
        const std::string now = ReadTextFile(log);
        if (c.rotated) {
            // The whole former log is now the old file, and the new log starts with the fresh
            // record.
            EXPECT_EQ(ReadTextFile(old), before);
            EXPECT_EQ(now.rfind("######## EXCEPTION: 0xC0000005", 0), 0u);
        } else {
            EXPECT_EQ(ReadTextFile(old), "previous old file");
            ASSERT_GT(now.size(), before.size());
            // Without a move the former content stays in front unchanged, and the record begins
            // right behind it.
            EXPECT_EQ(now.substr(0, before.size()), before);
            EXPECT_EQ(now.substr(before.size()).rfind("######## EXCEPTION: 0xC0000005", 0), 0u);
        }
    }
}

TEST_F(CrashLogger, FatalTextReachesTheSystemLogAndOnlyTheFirstInstallationCounts)
{
    // The peer has to be listening before the child starts, and its path must be in the
    // environment when the child installs the logger.
    SyslogPeer peer(m_folder / "syslog");
    ::setenv("KAVRIN_SYSLOG_SOCKET", peer.Path().c_str(), 1);
    TempFolder other;
    // CrashWith installs once more, after the folder was changed, yet the record must land in the
    // folder of the first installation.
    EXPECT_EXIT(
        {
            kavrin::InstallCrashHandler();
            // A second installation, with another program folder, changes nothing.
            ::setenv("KAVRIN_HOME", other.path().c_str(), 1);
            CrashWith(crashtest::WriteAddressZero);
        },
        ::testing::KilledBySignal(SIGSEGV), "Unhandled Exception");
    EXPECT_TRUE(std::filesystem::exists(CrashLogIn(m_folder)));
    EXPECT_FALSE(std::filesystem::exists(CrashLogIn(other)));

    const auto datagram = peer.Receive(5000);
    // Stops here if nothing arrived, because the value is used below.
    ASSERT_TRUE(datagram);
    // Priority 27 is facility 3 (daemon) times 8 plus severity 3 (error). The day is padded with a
    // blank, and line breaks of the text arrive as a backslash and an "n", so the message stays on
    // one line.
    const std::regex form("<27>[A-Z][a-z]{2} [ 123]\\d \\d\\d:\\d\\d:\\d\\d test_core\\w*\\[\\d+\\]: "
                          "\\*\\*\\* Unhandled Exception!\\\\n   ExpCode: 0xC0000005\\\\n   ExpFlags: 0\\\\n.*");
    EXPECT_TRUE(std::regex_match(*datagram, form)) << *datagram;
}

TEST(CrashLogName, BesideTheOtherFilesOrNoneForAnUnknownProgram)
{
    // With or without a closing slash, the folder gives the same path.
    EXPECT_EQ(kavrin::CrashLogFileName("/var/lib/kavrin/", "/usr/sbin/KavrinSrv"), "/var/lib/kavrin/KavrinSrv.exp.log");
    EXPECT_EQ(kavrin::CrashLogFileName("/var/lib/kavrin", "/usr/sbin/KavrinSrv"), "/var/lib/kavrin/KavrinSrv.exp.log");
    // Unknown program: no file at all (the record goes to standard error),
    // never one in the root folder.
    EXPECT_EQ(kavrin::CrashLogFileName("/var/lib/kavrin/", ""), "");
    // The folder alone is 603 characters long: the path must come back whole, not cut to fit a
    // fixed buffer.
    const std::string longFolder = "/" + std::string(300, 'f') + "/" + std::string(300, 'g') + "/";
    EXPECT_EQ(kavrin::CrashLogFileName(longFolder, "/x/KavrinSrv"), longFolder + "KavrinSrv.exp.log");
}

TEST(CrashExceptionCodes, SignalsMapOntoTheCodesOfTheRecord)
{
    using kavrin::AccessKind;
    using kavrin::SignalFacts;
    // An invented stack pointer; what counts is how close the fault address is to it.
    const std::uintptr_t sp = 0x7ffd00100000;
    const struct {
        // The initializers give the signal, its code, the fault address, the stack pointer and the
        // access: 0 for a read, 1 for a write, -1 for unknown. A fault 8 bytes below the stack
        // pointer becomes a stack overflow, but a signal sent with SI_TKILL stays an access
        // violation even with an address at the stack.
        SignalFacts signal;
        std::uint32_t code;
        AccessKind access;
    } cases[] = {
        {{SIGSEGV, SEGV_MAPERR, 0, sp, 0}, 0xC0000005, AccessKind::Read},
        {{SIGSEGV, SEGV_ACCERR, 0x1000, sp, 1}, 0xC0000005, AccessKind::Write},
        {{SIGSEGV, SEGV_MAPERR, 0x1000, sp, -1}, 0xC0000005, AccessKind::None},
        {{SIGSEGV, SEGV_MAPERR, sp - 8, sp, 1}, 0xC00000FD, AccessKind::None},
        {{SIGSEGV, SI_KERNEL, 0, sp, 0}, 0xC0000005, AccessKind::None},
        {{SIGSEGV, SI_USER, 0, sp, 0}, 0xC0000005, AccessKind::None},
        {{SIGSEGV, SI_TKILL, sp, sp, 0}, 0xC0000005, AccessKind::None},
        {{SIGBUS, BUS_ADRERR, 0, sp, -1}, 0xC0000006, AccessKind::None},
        {{SIGBUS, BUS_ADRALN, 0, sp, -1}, 0x80000002, AccessKind::None},
        {{SIGFPE, FPE_INTDIV, 0, sp, -1}, 0xC0000094, AccessKind::None},
        {{SIGFPE, FPE_INTOVF, 0, sp, -1}, 0xC0000095, AccessKind::None},
        {{SIGFPE, FPE_FLTDIV, 0, sp, -1}, 0xC000008E, AccessKind::None},
        {{SIGFPE, FPE_FLTINV, 0, sp, -1}, 0xC0000090, AccessKind::None},
        {{SIGFPE, SI_USER, 0, sp, -1}, 0xC0000094, AccessKind::None},
        {{SIGILL, ILL_ILLOPN, 0, sp, -1}, 0xC000001D, AccessKind::None},
        {{SIGILL, ILL_PRVOPC, 0, sp, -1}, 0xC0000096, AccessKind::None},
        {{SIGABRT, SI_TKILL, 0, sp, -1}, 0x40000015, AccessKind::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "signal " << c.signal.signo << " code " << c.signal.code);
        const auto facts = kavrin::FactsOfSignal(c.signal);
        EXPECT_EQ(facts.code, c.code);
        EXPECT_EQ(facts.access, c.access);
        // The address is compared only for a known read or write; the other rows make no promise
        // about it.
        if (c.access != AccessKind::None) {
            EXPECT_EQ(facts.accessAddress, c.signal.faultAddress);
        }
    }
    // Names are compared to the last character, the closing blank of the second included. An
    // unknown code gets a fixed text, not a null pointer.
    EXPECT_STREQ(kavrin::ExceptionName(0xC0000005), "ACCESS VIOLATION");
    EXPECT_STREQ(kavrin::ExceptionName(0x40010005), "DBG CONTROL C ");
    EXPECT_STREQ(kavrin::ExceptionName(0x12345678), "<unkown exception>");
}

} // namespace
