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

} // namespace kavrin::test
