// What a crash is called in its record: the exception code of the design's
// records that matches a fatal signal (an access violation, distinguishing
// reads and writes, a stack overflow, a division by zero, an illegal
// instruction, ...) and the name each code is logged with. Pure functions
// over plain data, safe in a signal handler.
#pragma once

#include <cstdint>

namespace kavrin {

inline constexpr std::uint32_t kAccessViolation = 0xC0000005;
inline constexpr std::uint32_t kInPageError = 0xC0000006;
inline constexpr std::uint32_t kDatatypeMisalignment = 0x80000002;
inline constexpr std::uint32_t kIllegalInstruction = 0xC000001D;
inline constexpr std::uint32_t kPrivInstruction = 0xC0000096;
inline constexpr std::uint32_t kArrayBoundsExceeded = 0xC000008C;
inline constexpr std::uint32_t kFltDivideByZero = 0xC000008E;
inline constexpr std::uint32_t kFltInexactResult = 0xC000008F;
inline constexpr std::uint32_t kFltInvalidOperation = 0xC0000090;
inline constexpr std::uint32_t kFltOverflow = 0xC0000091;
inline constexpr std::uint32_t kFltUnderflow = 0xC0000093;
inline constexpr std::uint32_t kIntDivideByZero = 0xC0000094;
inline constexpr std::uint32_t kIntOverflow = 0xC0000095;
inline constexpr std::uint32_t kStackOverflow = 0xC00000FD;
inline constexpr std::uint32_t kFatalAppExit = 0x40000015; // abort()
inline constexpr std::uint32_t kCppException = 0xE06D7363; // an exception no handler caught

// What the crash handler knows of one fatal signal.
struct SignalFacts {
    int signo = 0;
    int code = 0;                 // si_code: > 0 when the kernel raised it
    std::uintptr_t faultAddress = 0; // si_addr of a fault
    std::uintptr_t stackPointer = 0; // of the interrupted context, 0 when unknown
    int writeAccess = -1;         // 1 write, 0 read, -1 unknown
};

// The access a record describes in its detail text.
enum class AccessKind { None, Read, Write };

struct ExceptionFacts {
    std::uint32_t code = 0;
    AccessKind access = AccessKind::None;
    std::uintptr_t accessAddress = 0;
};

// The record's facts for a fatal signal. A fault whose address lies within
// kStackOverflowReach of the stack pointer is a stack overflow; a signal
// sent by a process (kill, raise) names no access.
[[nodiscard]] ExceptionFacts FactsOfSignal(const SignalFacts& signal);
inline constexpr std::uintptr_t kStackOverflowReach = 64 * 1024;

// The name of a code; "<unkown exception>" for one the table lacks.
[[nodiscard]] const char* ExceptionName(std::uint32_t code);

} // namespace kavrin
