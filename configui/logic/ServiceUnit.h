// ServiceUnit: the service's systemd unit as the setup writes it. It is
// made from the one unit template of the product (service/kavrin.service,
// compiled into the setup), with the program of ExecStart replaced by the
// path of the KavrinSrv that runs the setup. The path is quoted for
// systemd, so blanks, quotes, backslashes and "%" in it reach the service
// manager as they are; a path with control characters or a relative one
// cannot be written into a unit and is refused.
#pragma once

#include <string>
#include <string_view>

namespace kavrin::configui {

// The unit template as built into the program.
[[nodiscard]] std::string_view UnitTemplate();

// path quoted as one word of a systemd command line. Throws
// std::invalid_argument for a path that is not absolute or holds a control
// character.
[[nodiscard]] std::string QuoteUnitPath(std::string_view path);

// The template with ExecStart's program replaced by programPath (its
// arguments stay). Throws std::invalid_argument as QuoteUnitPath does, or
// when the template has no ExecStart line.
[[nodiscard]] std::string UnitForProgram(std::string_view templateText, std::string_view programPath);

// The program folder the unit gives the service (its KAVRIN_HOME), or an
// empty text when it sets none.
[[nodiscard]] std::string UnitProgramFolder(std::string_view templateText);

} // namespace kavrin::configui
