#include "mail/message/FilterAddress.h"

#include "mail/message/MessageText.h"

// The pattern filters are not connected yet: the result is the lower-cased
// text whatever the switches say.
std::string FilterAddress(std::string_view text, bool /*startOn*/, const std::string& /*startPattern*/,
                          bool /*endOn*/, const std::string& /*endPattern*/)
{
    return kavrin::message_text::Lower(text);
}
