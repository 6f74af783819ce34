// A login refusal's response code: "-ERR", blanks, then "[" and the code,
// whose first level (before any "/") names the case, and for "SYS" its
// second level; case does not matter.
#include "mail/fetch/Pop3LoginRefusal.h"

#include "core/text/AsciiCase.h"
#include "res/TextIds.h"

namespace kavrin {

namespace {

// The response code after "-ERR" with all its levels ("SYS/TEMP"), or ""
// when the reply carries none.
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
    return reply.substr(at + 1, close - at - 1);
}

// The code's first `levels` levels: "SYS/TEMP/x" gives "SYS/TEMP" for 2.
std::string_view Levels(std::string_view code, int levels)
{
    std::size_t end = 0;
    for (int level = 0; level < levels && end != std::string_view::npos; ++level)
        end = code.find('/', level == 0 ? 0 : end + 1);
    return code.substr(0, end);
}

} // namespace

int Pop3LoginRefusalText(std::string_view reply, int refusedText)
{
    const std::string_view code = ResponseCode(reply);
    const std::string_view first = Levels(code, 1);
    if (EqualsIgnoringAsciiCase(first, "LOGIN-DELAY"))
        return TextId::Pop3LoginDelay;
    if (EqualsIgnoringAsciiCase(first, "IN-USE"))
        return TextId::Pop3MailboxInUse;
    const std::string_view second = Levels(code, 2);
    if (EqualsIgnoringAsciiCase(second, "SYS/TEMP"))
        return TextId::Pop3ServerTroubleTemporary;
    if (EqualsIgnoringAsciiCase(second, "SYS/PERM"))
        return TextId::Pop3ServerTroublePermanent;
    return refusedText;
}

} // namespace kavrin
