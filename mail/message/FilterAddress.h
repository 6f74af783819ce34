// FilterAddress: the recipient-address filter. It lower-cases the text and
// deletes every match of up to two configured patterns (start and end),
// each compiled once per process, on the first call that has its switch
// set. The header parser passes every header value through it, the
// delivery every recipient address.
#pragma once

#include <string>
#include <string_view>

std::string FilterAddress(std::string_view text, bool startOn, const std::string& startPattern, bool endOn,
                          const std::string& endPattern);
