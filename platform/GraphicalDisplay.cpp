// The display check of the programs with windows.
#include "platform/GraphicalDisplay.h"

#include <cstdlib>

namespace kavrin {

namespace {

bool IsSet(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

} // namespace

bool HasGraphicalDisplay()
{
    return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY") || IsSet("QT_QPA_PLATFORM");
}

std::string SetupDisplayHint(const std::string& program)
{
    return program +
           ": the setup dialog needs a graphical display, and none is set (DISPLAY or WAYLAND_DISPLAY).\n"
           "Run it on the desktop (or over \"ssh -X\"), or run the mail connector itself:\n"
           "  KavrinSrv debug    in this console (Ctrl+C stops it)\n"
           "  KavrinSrv service  under systemd (see kavrin.service)\n";
}

std::string AdminDisplayHint(const std::string& program)
{
    return program +
           ": the administrator window needs a graphical display, and none is set (DISPLAY or WAYLAND_DISPLAY).\n"
           "Run it on the desktop (or over \"ssh -X\"). On this console the service's log is the file\n"
           "KavrinSrv.log in its program folder, and \"KavrinSrv debug\" shows it as it is written.\n";
}

} // namespace kavrin
