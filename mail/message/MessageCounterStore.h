// Where the daily message counter keeps its four decimal texts.
#pragma once

#include <string>

namespace kavrin {

// The text of value `name` of SOFTWARE\Kavrin\Globals, "0" when missing.
std::string ReadMessageCounterValue(const char* name);
// Written unchecked: numbering goes on in memory when the registry fails.
void WriteMessageCounterValue(const char* name, const std::string& value);

} // namespace kavrin
