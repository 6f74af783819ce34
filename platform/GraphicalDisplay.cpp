// The display check of the programs with windows.
#include "platform/GraphicalDisplay.h"

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace kavrin {

namespace {

// An empty variable counts as unset, so callers can rely on a non-null result having at least one
// character.
const char* Value(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// A Wayland compositor takes connections on its socket: the name as given
// when it is a path, else in $XDG_RUNTIME_DIR.
bool WaylandOpens(const std::string& display)
{
    std::string path = display;
    // front() needs a non-empty name, which Value has ensured. With
    // XDG_RUNTIME_DIR=/run/user/1000, "wayland-0" becomes "/run/user/1000/wayland-0".
    if (path.front() != '/') {
        const char* runtime = Value("XDG_RUNTIME_DIR");
        if (!runtime)
            return false;
        path = std::string(runtime) + "/" + path;
    }
    sockaddr_un address{};
    // The terminator is copied too, so a path as long as sun_path is already one byte too long;
    // Linux has 108 bytes there, which leaves 107 for the path.
    if (path.size() >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// An X server takes the connection, authorisation and all, as Qt's xcb
// platform will open it. libxcb is loaded here only, so that the programs
// without windows never need it.
bool X11Opens(const std::string& display)
{
    void* xcb = ::dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!xcb)
        return false;
    using Connect = void* (*)(const char*, int*);
    using HasError = int (*)(void*);
    using Disconnect = void (*)(void*);
    const auto connect = reinterpret_cast<Connect>(::dlsym(xcb, "xcb_connect"));
    const auto hasError = reinterpret_cast<HasError>(::dlsym(xcb, "xcb_connection_has_error"));
    const auto disconnect = reinterpret_cast<Disconnect>(::dlsym(xcb, "xcb_disconnect"));
    bool opens = false;
    if (connect && hasError && disconnect) {
        // xcb_connect hands back a connection object even when connecting failed, so the error
        // check decides, and the failed object still has to go to xcb_disconnect to be freed.
        void* connection = connect(display.c_str(), nullptr);
        opens = connection && hasError(connection) == 0;
        if (connection)
            disconnect(connection);
    }
    ::dlclose(xcb);
    return opens;
}

} // namespace

std::optional<std::string> DisplayProblem()
{
    // A platform named to Qt settles the matter without a probe; the value itself is not checked
    // here.
    if (Value("QT_QPA_PLATFORM"))
        return std::nullopt;
    const char* wayland = Value("WAYLAND_DISPLAY");
    const char* x11 = Value("DISPLAY");
    if (!wayland && !x11)
        return "none is set (DISPLAY or WAYLAND_DISPLAY)";
    // Wayland is tried first; when it answers, X11Opens is not run and libxcb is not loaded. One
    // display that opens is enough, even when both are named.
    if ((wayland && WaylandOpens(wayland)) || (x11 && X11Opens(x11)))
        return std::nullopt;
    // With both set this reads "DISPLAY=:0, WAYLAND_DISPLAY=wayland-0"; the comma is added only
    // when something stands before it.
    std::string named;
    if (x11)
        named = std::string("DISPLAY=") + x11;
    if (wayland)
        named += std::string(named.empty() ? "" : ", ") + "WAYLAND_DISPLAY=" + wayland;
    return "the one named cannot be opened (" + named + ")";
}

std::string SetupDisplayHint(const std::string& program, const std::string& problem)
{
    // The problem text follows "and" directly, so it must read as the end of a sentence without
    // its full stop, which is added here.
    return program + ": the setup dialog needs a graphical display, and " + problem +
           ".\n"
           "Run it on the desktop (or over \"ssh -X\"), or run the mail connector itself:\n"
           "  KavrinSrv debug    in this console (Ctrl+C stops it)\n"
           "  KavrinSrv service  under systemd (see kavrin.service)\n";
}

std::string AdminDisplayHint(const std::string& program, const std::string& problem)
{
    return program + ": the administrator window needs a graphical display, and " + problem +
           ".\n"
           "Run it on the desktop (or over \"ssh -X\"). On this console the service's log is the file\n"
           "KavrinSrv.log in its program folder, and \"KavrinSrv debug\" shows it as it is written.\n";
}

} // namespace kavrin
