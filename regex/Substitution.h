// Splicing a parsed substitution text into a string for one match: literal
// pieces, group texts ($1, $&, $`, $') and the case operators \U \L \E \u \l.
#pragma once

#include "regex/MatchResults.h"
#include "regex/PatternData.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace regex::detail {

// Replaces length characters of target at offset by the substitution for the
// match described by groups (offsets into in_use); returns the number of
// characters now standing where the match was.
std::size_t splice_substitution(std::string& target, std::string_view in_use, const std::vector<backref_tag>& groups,
                                const pattern_data& data, std::size_t offset, std::size_t length);

} // namespace regex::detail
