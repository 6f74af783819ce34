// Where the daily message counter keeps its four decimal texts.
#pragma once

#include <string>

namespace kavrin {

// The text of value `name` of SOFTWARE\Kavrin\Globals, "0" when missing.
std::string ReadMessageCounterValue(const char* name);
// False when the value did not reach the registry.
[[nodiscard]] bool WriteMessageCounterValue(const char* name, const std::string& value);

} // namespace kavrin
