// Whether a program of ours can open windows here: a display server is
// named ($DISPLAY or $WAYLAND_DISPLAY) or Qt is told which platform to use
// ($QT_QPA_PLATFORM, e.g. "offscreen"). Without one, the setup says so
// (SetupDisplayHint) and ends instead of failing inside the toolkit.
#pragma once

#include <string>

namespace kavrin {

[[nodiscard]] bool HasGraphicalDisplay();

// The setup's hint for a console user: what is missing and what to run
// instead.
[[nodiscard]] std::string SetupDisplayHint(const std::string& program);

// KavrinAdmin's hint for a console user: it needs a display too.
[[nodiscard]] std::string AdminDisplayHint(const std::string& program);

} // namespace kavrin
