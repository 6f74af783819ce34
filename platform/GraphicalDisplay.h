// Whether a program of ours can open windows here: Qt is told which
// platform to use ($QT_QPA_PLATFORM, e.g. "offscreen"), or the display
// server that $WAYLAND_DISPLAY or $DISPLAY names takes a connection. Without
// one, the program says so (its hint) and ends instead of aborting inside
// the toolkit.
#pragma once

#include <optional>
#include <string>

namespace kavrin {

// Nothing when a display opens; else what is wrong, as the end of a
// sentence ("none is set (DISPLAY or WAYLAND_DISPLAY)").
[[nodiscard]] std::optional<std::string> DisplayProblem();

// The setup's hint for a console user: what is missing and what to run
// instead.
[[nodiscard]] std::string SetupDisplayHint(const std::string& program, const std::string& problem);

// KavrinAdmin's hint for a console user: it needs a display too.
[[nodiscard]] std::string AdminDisplayHint(const std::string& program, const std::string& problem);

} // namespace kavrin
