// Stack traces for the crash record: the C++ runtime's unwinder for the
// frames, dladdr1 for module, load bias and exported symbol, libiberty for
// the names.
#include "core/crash/StackTrace.h"

#include "platform/signalsafe/SignalSafeText.h"

#include <dlfcn.h>
#include <link.h>
#include <unwind.h>

#include <cstdint>
#include <cstring>

// libiberty's demangler that reports the name through a callback and keeps
// its work on the stack (declared here: its header clashes with the C
// library's basename).
extern "C" int cplus_demangle_v3_callback(const char* mangled, int options,
                                          void (*callback)(const char*, std::size_t, void*), void* opaque);

namespace kavrin {
namespace {

constexpr int kDemangleParams = 1 << 0;
constexpr int kDemangleAnsi = 1 << 1;
constexpr int kDemangleTypes = 1 << 4;
constexpr std::size_t kNameCapacity = 1024;

// Set once at installation, read by the handler.
const std::string* g_programPath = nullptr;

struct StackWalk {
    void** frames;
    int capacity;
    int count;
    int skip; // frames not recorded: CaptureStack's own
};

_Unwind_Reason_Code AddFrame(_Unwind_Context* context, void* opaque)
{
    auto* walk = static_cast<StackWalk*>(opaque);
    if (walk->skip > 0) {
        --walk->skip;
        return _URC_NO_REASON;
    }
    if (walk->count == walk->capacity)
        return _URC_END_OF_STACK;
    walk->frames[walk->count++] = reinterpret_cast<void*>(_Unwind_GetIP(context));
    return _URC_NO_REASON;
}

void AppendToText(const char* piece, std::size_t length, void* opaque)
{
    static_cast<SignalSafeText*>(opaque)->Put(std::string_view(piece, length));
}

} // namespace

void PrepareStackTrace(std::string programPath)
{
    static const std::string path = std::move(programPath);
    g_programPath = &path;
    // The first walk fills the unwinder's caches (and, with the shared C++
    // runtime, may load its library): never inside a signal handler.
    void* frames[4];
    (void)CaptureStack(frames, 4);
}

// The unwinder linked into the program walks the stack, as backtrace()
// does, without the C library loading the shared unwinder library for it:
// that library and the pages it touches would stay in the service's memory
// for nothing but this. Never inlined: its own frame is the one left out.
__attribute__((noinline)) int CaptureStack(void** frames, int capacity)
{
    StackWalk walk{frames, capacity, 0, 1};
    if (capacity <= 0)
        return 0;
    (void)_Unwind_Backtrace(AddFrame, &walk);
    // The outermost frame, above the program's start, has no address.
    if (walk.count > 1 && walk.frames[walk.count - 1] == nullptr)
        --walk.count;
    return walk.count;
}

void DemangleInto(const char* mangled, bool isType, char* out, std::size_t capacity)
{
    SignalSafeText name(out, capacity - 1);
    const int options = kDemangleParams | kDemangleAnsi | (isType ? kDemangleTypes : 0);
    if (!cplus_demangle_v3_callback(mangled, options, AppendToText, &name)) {
        name.Clear();
        name.Put(mangled);
    }
    out[name.Size()] = '\0';
}

void WriteStackTrace(int fd, unsigned long counter, void* const* frames, int count, int first, bool firstIsExact)
{
    char buffer[512];
    SignalSafeText line(buffer, sizeof buffer, fd);
    for (int i = first; i < count; ++i) {
        const auto pc = reinterpret_cast<std::uintptr_t>(frames[i]);
        line.Unsigned(counter);
        line.Put(": ");
        if (pc == 0) {
            line.Put("(-nosymbols- PC == 0)\n");
            (void)line.FlushTo(fd);
            continue;
        }
        // A return address belongs to the instruction after the call.
        const std::uintptr_t at = i == first && firstIsExact ? pc : pc - 1;
        Dl_info info{};
        link_map* module = nullptr;
        if (::dladdr1(reinterpret_cast<void*>(at), &info, reinterpret_cast<void**>(&module), RTLD_DL_LINKMAP) == 0 ||
            module == nullptr) {
            line.Put("(-nosymbols- PC == 0x");
            line.Hex(pc);
            line.Put(")\n");
            (void)line.FlushTo(fd);
            continue;
        }
        // The main program's map has no name of its own.
        const bool mainProgram = module->l_name == nullptr || module->l_name[0] == '\0';
        line.Put(mainProgram && g_programPath ? g_programPath->c_str() : module->l_name);
        line.Put("(0x");
        line.Hex(at - module->l_addr, 1);
        line.Put(") ");
        const auto symbol = reinterpret_cast<std::uintptr_t>(info.dli_saddr);
        const long displacement = info.dli_sname && symbol <= at ? static_cast<long>(at - symbol) : 0;
        line.Put('+');
        line.Decimal(displacement);
        line.Put(" bytes (");
        if (info.dli_sname) {
            char name[kNameCapacity];
            DemangleInto(info.dli_sname, false, name, sizeof name);
            line.Put(name);
        }
        line.Put(")\n");
        (void)line.FlushTo(fd);
    }
}

} // namespace kavrin
