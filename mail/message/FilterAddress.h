// FilterAddress: the recipient-address filter. It lower-cases the text and
// deletes every match of up to two configured Perl-syntax patterns (start,
// then end), matched without regard to case. Each pattern is compiled once
// per pattern text and kept, so a changed setting takes effect at its next
// use. A pattern that does not compile throws regex::bad_regexpr (a
// std::invalid_argument) and is tried again at the next call. A runaway
// match is ended by a step budget, reported once, and leaves the text as
// that pattern found it. The header parser passes every header value it
// keeps through it, the delivery every recipient address.
#pragma once

#include <string>
#include <string_view>

std::string FilterAddress(std::string_view text, bool startOn, const std::string& startPattern, bool endOn,
                          const std::string& endPattern);
