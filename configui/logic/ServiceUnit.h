// ServiceUnit: the service's systemd unit as the setup writes it. It is
// made from the one unit template of the product (service/kavrin.service):
// the copy installed in the share folder beside the program, else (a build
// folder) the copy compiled into the setup; the program of ExecStart is
// replaced by the path of the KavrinSrv that runs the setup. The path is quoted for
// systemd, so blanks, quotes, backslashes and "%" in it reach the service
// manager as they are; a path with control characters or a relative one
// cannot be written into a unit and is refused.
#pragma once

#include <string>
#include <string_view>

namespace kavrin::configui {

// The unit template as built into the program.
[[nodiscard]] std::string_view UnitTemplate();

// The template for the KavrinSrv at programPath: <prefix>/share/kavrin/
// kavrin.service for <prefix>/sbin/KavrinSrv when it is there and can be
// read, else the built-in one.
[[nodiscard]] std::string UnitTemplateFor(const std::string& programPath);

// The unit a package installed for the KavrinSrv at programPath:
// <prefix>/lib/systemd/system/kavrin.service for <prefix>/sbin/KavrinSrv,
// or an empty text when there is no such file.
[[nodiscard]] std::string PackagedUnitFor(const std::string& programPath);

// Whether a unit file's text was made from the product's template (it
// begins with the template's first line), as every unit the setup wrote.
[[nodiscard]] bool MadeFromTemplate(std::string_view unitText);

// path quoted as one word of a systemd command line. Throws
// std::invalid_argument for a path that is not absolute or holds a control
// character.
[[nodiscard]] std::string QuoteUnitPath(std::string_view path);

// The template with ExecStart's program replaced by programPath (its
// arguments stay). A programFolder that is not empty and not the
// template's own replaces it as KAVRIN_HOME and working directory, and is
// made writable in the sandbox. Throws std::invalid_argument as
// QuoteUnitPath does, when the template has no ExecStart line, or for a
// folder that is not absolute or holds a blank, quote, backslash, "%" or
// control character.
[[nodiscard]] std::string UnitForProgram(std::string_view templateText, std::string_view programPath,
                                         std::string_view programFolder = {});

// The program folder the unit gives the service (its KAVRIN_HOME), or an
// empty text when it sets none.
[[nodiscard]] std::string UnitProgramFolder(std::string_view templateText);

} // namespace kavrin::configui
