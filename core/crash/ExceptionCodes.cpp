// The table of exception names and the mapping of signals onto codes.
#include "core/crash/ExceptionCodes.h"

#include <csignal>

namespace kavrin {
namespace {

struct CodeName {
    std::uint32_t code;
    const char* name;
};

constexpr CodeName kNames[] = {
    {0x40010005, "DBG CONTROL C "},
    {0x80000002, "DATATYPE MISALIGNMENT"},
    {0x80000003, "BREAKPOINT"},
    {0x80000004, "SINGLE STEP"},
    {0xC0000005, "ACCESS VIOLATION"},
    {0xC0000006, "IN PAGE ERROR"},
    {0xC000001D, "ILLEGAL INSTRUCTION"},
    {0xC0000025, "NONCONTINUABLE EXCEPTION"},
    {0xC0000026, "INVALID DISPOSITION"},
    {0xC000008C, "ARRAY BOUNDS EXCEEDED"},
    {0xC000008D, "FLT DENORMAL OPERAND"},
    {0xC000008E, "FLT DIVIDE BY ZERO"},
    {0xC000008F, "FLT INEXACT RESULT"},
    {0xC0000090, "FLT INVALID OPERATION"},
    {0xC0000091, "FLT OVERFLOW"},
    {0xC0000092, "FLT STACK CHECK"},
    {0xC0000093, "FLT UNDERFLOW"},
    {0xC0000094, "INT DIVIDE BY ZERO"},
    {0xC0000095, "INT OVERFLOW"},
    {0xC0000096, "PRIV INSTRUCTION"},
    {0xC00000FD, "STACK OVERFLOW"},
    {kFatalAppExit, "FATAL APP EXIT"},
    {kCppException, "C++ EXCEPTION"},
};

std::uint32_t CodeOfFpe(int code)
{
    switch (code) {
    case FPE_INTDIV:
        return kIntDivideByZero;
    case FPE_INTOVF:
        return kIntOverflow;
    case FPE_FLTDIV:
        return kFltDivideByZero;
    case FPE_FLTOVF:
        return kFltOverflow;
    case FPE_FLTUND:
        return kFltUnderflow;
    case FPE_FLTRES:
        return kFltInexactResult;
    case FPE_FLTSUB:
        return kArrayBoundsExceeded;
    default:
        return kFltInvalidOperation; // FPE_FLTINV, and codes the table lacks
    }
}

bool NearStackPointer(const SignalFacts& signal)
{
    // A stack pointer of 0 means unknown. Without this test a null dereference, say at address
    // 0x10, would lie 16 bytes from it and pass for a stack overflow.
    if (signal.stackPointer == 0)
        return false;
    // Both values are unsigned, so the smaller is taken from the larger; the fault may lie on
    // either side of the stack pointer. With the pointer at 0x7000 and a fault at 0x6000 the
    // distance is 0x1000, 4096 bytes, inside the reach of 65536.
    const std::uintptr_t distance = signal.faultAddress > signal.stackPointer
                                        ? signal.faultAddress - signal.stackPointer
                                        : signal.stackPointer - signal.faultAddress;
    return distance <= kStackOverflowReach;
}

} // namespace

ExceptionFacts FactsOfSignal(const SignalFacts& signal)
{
    ExceptionFacts facts;
    // Raised by the kernel for the instruction itself, not sent (kill,
    // raise: the code is 0 or less) and not a fault without an address.
    const bool fault = signal.code > 0 && signal.code != SI_KERNEL;
    switch (signal.signo) {
    case SIGSEGV: {
        facts.code = kAccessViolation;
        // Only with these two codes is the fault address used. A SIGSEGV sent by a process, or one
        // with SI_KERNEL, stays a plain access violation with no access named.
        const bool access = signal.code == SEGV_MAPERR || signal.code == SEGV_ACCERR;
        // Tested before the read or write case, so a stack overflow leaves the access kind at None
        // and its address at 0.
        if (access && NearStackPointer(signal)) {
            facts.code = kStackOverflow;
        } else if (access && signal.writeAccess >= 0) {
            facts.access = signal.writeAccess ? AccessKind::Write : AccessKind::Read;
            facts.accessAddress = signal.faultAddress;
        }
        break;
    }
    case SIGBUS:
        facts.code = fault && signal.code == BUS_ADRALN ? kDatatypeMisalignment : kInPageError;
        break;
    case SIGFPE:
        // A sent SIGFPE has no arithmetic code, so it becomes an integer division by zero here;
        // CodeOfFpe would turn it into an invalid floating-point operation by its default case.
        facts.code = fault ? CodeOfFpe(signal.code) : kIntDivideByZero;
        break;
    case SIGILL:
        facts.code = fault && (signal.code == ILL_PRVOPC || signal.code == ILL_PRVREG) ? kPrivInstruction
                                                                                       : kIllegalInstruction;
        break;
    case SIGABRT:
        facts.code = kFatalAppExit;
        break;
    // Other signals keep code 0, which the name table lacks.
    default:
        break;
    }
    return facts;
}

const char* ExceptionName(std::uint32_t code)
{
    // The names are string literals, so the returned pointer stays valid and is not to be freed.
    for (const auto& entry : kNames)
        if (entry.code == code)
            return entry.name;
    return "<unkown exception>";
}

} // namespace kavrin
