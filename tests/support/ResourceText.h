#pragma once
// Text: a string-table text as the service writes it into its log (without
// the time stamp), for the tests that look for a log line. One definition for
// every test program, so that test files compiled into one unit never
// declare it twice.

#include "core/FormatResourceMessage.h"

#include <string>

namespace kavrin::test {

template <typename... Args>
std::string Text(int id, const Args&... args)
{
    return FormatResourceMessage(id, args...);
}

// The start of a string-table text, formatted with `args`, up to the
// conversion that follows them: for a line whose rest (a figure that varies,
// a reason from a library) the test cannot know.
template <typename... Args>
std::string TextStart(int id, const Args&... args)
{
    constexpr const char* kRest = "\x01";
    const std::string text = FormatResourceMessage(id, args..., kRest);
    return text.substr(0, text.find(kRest));
}

} // namespace kavrin::test
