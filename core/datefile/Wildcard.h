// File-name wildcards as the design's directory search knows them: "*" for
// any run of characters, "?" for one character, letters compared without
// regard to ASCII case. "*.*" matches every name, and a mask ending in ".*"
// also matches the name without an extension ("readme.*" matches "readme").
#pragma once

#include <string_view>

namespace kavrin {

[[nodiscard]] bool MatchWildcard(std::string_view mask, std::string_view name);

} // namespace kavrin
