// A login refusal's response code: "-ERR", blanks, then "[" and the code,
// whose first level (before any "/") names the case; case does not matter.
#include "mail/fetch/Pop3LoginRefusal.h"

#include "core/text/AsciiCase.h"
#include "res/TextIds.h"

namespace kavrin {

namespace {

// The first level of the response code after "-ERR", or "" when the reply
// carries none.
std::string_view ResponseCode(std::string_view reply)
{
    if (!EqualsIgnoringAsciiCase(reply.substr(0, 4), "-ERR"))
        return {};
    std::size_t at = 4;
    if (at >= reply.size() || reply[at] != ' ')
        return {};
    while (at < reply.size() && reply[at] == ' ')
        ++at;
    if (at >= reply.size() || reply[at] != '[')
        return {};
    const std::size_t close = reply.find(']', at);
    if (close == std::string_view::npos)
        return {};
    const std::string_view code = reply.substr(at + 1, close - at - 1);
    return code.substr(0, code.find('/'));
}

} // namespace

int Pop3LoginRefusalText(std::string_view reply, int refusedText)
{
    const std::string_view code = ResponseCode(reply);
    if (EqualsIgnoringAsciiCase(code, "LOGIN-DELAY"))
        return TextId::Pop3LoginDelay;
    if (EqualsIgnoringAsciiCase(code, "IN-USE"))
        return TextId::Pop3MailboxInUse;
    return refusedText;
}

} // namespace kavrin
