// A preloaded library that ends its process at one chosen step among the
// calls that change files below one folder, the way a crash, a kill or a
// power cut ends the service: before the call, or right after it. The
// signature update's tests run an update under it once for every step.
//
//   KAVRIN_CRASH_UNDER   the folder whose files count (an absolute path)
//   KAVRIN_CRASH_AT      the step, counted from 1 (unset: none, only count)
//   KAVRIN_CRASH_AFTER   "1": after the call, else before it
//   KAVRIN_NO_EXCHANGE   "1": renameat2 with RENAME_EXCHANGE fails with
//                        EINVAL, as on a file system without it
//
// The process ends with the exit code kCrashExit, without running any of
// its exit handlers; one that ends by itself writes "file steps: N" to
// standard error. The library takes itself out of LD_PRELOAD so that the
// programs the process starts (the probe) run as they would.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kCrashExit = 86;

struct Settings {
    std::string under;
    long crashAt = 0;
    bool after = false;
    bool noExchange = false;
};

// Read at the first call, not in a constructor of this library: the
// order of its constructors and its static objects' is not fixed.
const Settings& TheSettings()
{
    static const Settings settings = [] {
        Settings read;
        if (const char* under = std::getenv("KAVRIN_CRASH_UNDER"))
            read.under = under;
        if (const char* at = std::getenv("KAVRIN_CRASH_AT"))
            read.crashAt = std::strtol(at, nullptr, 10);
        const char* after = std::getenv("KAVRIN_CRASH_AFTER");
        read.after = after && std::strcmp(after, "1") == 0;
        const char* noExchange = std::getenv("KAVRIN_NO_EXCHANGE");
        read.noExchange = noExchange && std::strcmp(noExchange, "1") == 0;
        return read;
    }();
    return settings;
}

long g_steps = 0;

__attribute__((constructor)) void LeaveChildrenAlone()
{
    (void)TheSettings();
    ::unsetenv("LD_PRELOAD");
}

__attribute__((destructor)) void TellSteps()
{
    std::fprintf(stderr, "file steps: %ld\n", g_steps);
}

template <typename Fn>
Fn Next(const char* name)
{
    return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

// The path a call names, made absolute against its folder descriptor.
std::string PathOf(int dirFd, const char* path)
{
    if (!path)
        return "";
    if (path[0] == '/')
        return path;
    char folder[4096];
    const std::string link = dirFd == AT_FDCWD ? "/proc/self/cwd" : "/proc/self/fd/" + std::to_string(dirFd);
    const ssize_t n = ::readlink(link.c_str(), folder, sizeof folder - 1);
    if (n <= 0)
        return path;
    return std::string(folder, static_cast<std::size_t>(n)) + "/" + path;
}

bool Counts(const std::string& path)
{
    const std::string& under = TheSettings().under;
    return !under.empty() && path.compare(0, under.size(), under) == 0;
}

// Runs one step: the process ends before or after it when it is the chosen one.
template <typename Call>
auto Step(bool counts, Call call)
{
    const bool chosen = counts && ++g_steps == TheSettings().crashAt;
    if (chosen && !TheSettings().after)
        ::_exit(kCrashExit);
    auto result = call();
    if (chosen)
        ::_exit(kCrashExit);
    return result;
}

bool Writes(int flags) { return (flags & (O_CREAT | O_TRUNC | O_WRONLY | O_RDWR)) != 0; }

// The mode argument of an open call, there only when it creates a file.
mode_t ModeOf(int flags, va_list args)
{
    return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(args, unsigned int)) : 0;
}

} // namespace

extern "C" {

int open(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    static const auto real = Next<int (*)(const char*, int, ...)>("open");
    return Step(Writes(flags) && Counts(PathOf(AT_FDCWD, path)), [&] { return real(path, flags, mode); });
}

int open64(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    static const auto real = Next<int (*)(const char*, int, ...)>("open64");
    return Step(Writes(flags) && Counts(PathOf(AT_FDCWD, path)), [&] { return real(path, flags, mode); });
}

int openat(int dirFd, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    static const auto real = Next<int (*)(int, const char*, int, ...)>("openat");
    return Step(Writes(flags) && Counts(PathOf(dirFd, path)), [&] { return real(dirFd, path, flags, mode); });
}

int mkostemp(char* pattern, int flags)
{
    static const auto real = Next<int (*)(char*, int)>("mkostemp");
    return Step(Counts(PathOf(AT_FDCWD, pattern)), [&] { return real(pattern, flags); });
}

int mkstemp(char* pattern)
{
    static const auto real = Next<int (*)(char*)>("mkstemp");
    return Step(Counts(PathOf(AT_FDCWD, pattern)), [&] { return real(pattern); });
}

int rename(const char* from, const char* to)
{
    static const auto real = Next<int (*)(const char*, const char*)>("rename");
    return Step(Counts(PathOf(AT_FDCWD, from)) || Counts(PathOf(AT_FDCWD, to)), [&] { return real(from, to); });
}

int renameat(int fromFd, const char* from, int toFd, const char* to)
{
    static const auto real = Next<int (*)(int, const char*, int, const char*)>("renameat");
    return Step(Counts(PathOf(fromFd, from)) || Counts(PathOf(toFd, to)),
                [&] { return real(fromFd, from, toFd, to); });
}

int renameat2(int fromFd, const char* from, int toFd, const char* to, unsigned int flags)
{
    if (TheSettings().noExchange && (flags & RENAME_EXCHANGE)) {
        errno = EINVAL;
        return -1;
    }
    static const auto real = Next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
    return Step(Counts(PathOf(fromFd, from)) || Counts(PathOf(toFd, to)),
                [&] { return real(fromFd, from, toFd, to, flags); });
}

int link(const char* from, const char* to)
{
    static const auto real = Next<int (*)(const char*, const char*)>("link");
    return Step(Counts(PathOf(AT_FDCWD, to)), [&] { return real(from, to); });
}

int linkat(int fromFd, const char* from, int toFd, const char* to, int flags)
{
    static const auto real = Next<int (*)(int, const char*, int, const char*, int)>("linkat");
    return Step(Counts(PathOf(toFd, to)), [&] { return real(fromFd, from, toFd, to, flags); });
}

int unlink(const char* path)
{
    static const auto real = Next<int (*)(const char*)>("unlink");
    return Step(Counts(PathOf(AT_FDCWD, path)), [&] { return real(path); });
}

int unlinkat(int dirFd, const char* path, int flags)
{
    static const auto real = Next<int (*)(int, const char*, int)>("unlinkat");
    return Step(Counts(PathOf(dirFd, path)), [&] { return real(dirFd, path, flags); });
}

int remove(const char* path)
{
    static const auto real = Next<int (*)(const char*)>("remove");
    return Step(Counts(PathOf(AT_FDCWD, path)), [&] { return real(path); });
}

int rmdir(const char* path)
{
    static const auto real = Next<int (*)(const char*)>("rmdir");
    return Step(Counts(PathOf(AT_FDCWD, path)), [&] { return real(path); });
}

int mkdir(const char* path, mode_t mode)
{
    static const auto real = Next<int (*)(const char*, mode_t)>("mkdir");
    return Step(Counts(PathOf(AT_FDCWD, path)), [&] { return real(path, mode); });
}

int mkdirat(int dirFd, const char* path, mode_t mode)
{
    static const auto real = Next<int (*)(int, const char*, mode_t)>("mkdirat");
    return Step(Counts(PathOf(dirFd, path)), [&] { return real(dirFd, path, mode); });
}

} // extern "C"
