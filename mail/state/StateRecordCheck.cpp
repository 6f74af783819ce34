/*
 * Tests single fields of a state file record for plausible content, without changing anything or
 * keeping state between calls.
 */
#include "mail/state/StateRecordCheck.h"

#include <arpa/inet.h>

#include <algorithm>
#include <string>

namespace kavrin::state {

namespace {
constexpr int64_t kYear2200 = 7258118400;
}

bool IsRecordText(std::string_view text)
{
    if (text.empty() || text.size() > kMaxRecordText)
        return false;
    return std::none_of(text.begin(), text.end(), [](char c) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and count as a control
        // character.
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && c != '\r' && c != '\n' && c != '\t') || byte == 0x7F;
    });
}

bool IsRecordTime(int64_t time)
{
    return time >= 0 && time < kYear2200;
}

bool IsUidKey(std::string_view key)
{
    return IsRecordText(key) && std::count(key.begin(), key.end(), '!') >= 2;
}

bool IsDottedAddress(std::string_view address)
{
    if (address.size() > 15)
        return false;
    in_addr parsed{};
    return ::inet_pton(AF_INET, std::string(address).c_str(), &parsed) == 1;
}

} // namespace kavrin::state
