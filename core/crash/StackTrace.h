// The stack trace of a crash record, written from a signal handler: one
// line per frame with the module's path, the address relative to the
// module (what `addr2line -e MODULE ADDRESS` resolves to a source line),
// the distance from the start of the function and its demangled name
// (empty when the module does not export it). Frames after the first are
// return addresses; their lines name the call instruction, one byte back.
//
// Nothing here allocates; names are demangled through libiberty's callback
// demangler, which works on the stack.
#pragma once

#include <string>

namespace kavrin {

// Prepares what the first trace would otherwise load inside the handler
// (the unwinder library). `programPath` names the main program, whose
// module the loader reports only by the name it was started with.
void PrepareStackTrace(std::string programPath);

// Up to `capacity` return addresses of the calling thread, the first the
// caller's own; 0 when the stack cannot be walked.
int CaptureStack(void** frames, int capacity);

// Writes the trace lines of frames[first..count) to fd, each starting with
// "<counter>: ". frames[first] is taken as an exact program counter when
// firstIsExact is set.
void WriteStackTrace(int fd, unsigned long counter, void* const* frames, int count, int first, bool firstIsExact);

// The demangled form of a mangled name (a type name when isType) into a
// fixed buffer; the mangled name itself when it cannot be demangled.
void DemangleInto(const char* mangled, bool isType, char* out, std::size_t capacity);

} // namespace kavrin
