/*
 * Judges a mail's first line by the text before its colon.
 */
#include "mail/fetch/ReceivedPrefix.h"

namespace kavrin {

bool NeedsReceivedPrefix(std::string_view firstLine)
{
    const auto colon = firstLine.find(':');
    // An empty line ends here too.
    if (colon == std::string_view::npos)
        return true;
    // For "Subject: a.b" only "Subject" is searched, so the value's dot is ignored.
    return firstLine.substr(0, colon).find_first_of("; .,") != std::string_view::npos;
}

std::string FixFirstLine(std::string_view firstLine)
{
    if (NeedsReceivedPrefix(firstLine))
        return "Received: " + std::string(firstLine);
    return std::string(firstLine);
}

} // namespace kavrin
