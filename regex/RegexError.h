// regex::bad_regexpr: the one error a pattern or substitution text can raise.
// It is a std::invalid_argument whose what() is one of the engine's fixed
// English messages ("mismatched parenthesis", ...). Construction of a pattern
// object either completes or throws it and leaves nothing allocated behind.
#pragma once

#include <stdexcept>
#include <string>

namespace regex {

class bad_regexpr : public std::invalid_argument {
public:
    explicit bad_regexpr(const std::string& message) : std::invalid_argument(message) {}
    explicit bad_regexpr(const char* message) : std::invalid_argument(message) {}
};

} // namespace regex
