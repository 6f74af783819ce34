// Index reading, line ends and the greeting of the administrator channel.
#include "net/admin/AdminProtocol.h"

#include "core/FormatResourceMessage.h"
#include "res/TextIds.h"

#include <unistd.h>

namespace kavrin::admin {

// Reads, completes and cuts the short texts of the channel without keeping state between calls. A
// piece index is refused unless it is exactly three ASCII digits, and TakeCrLines leaves the
// unfinished rest in the caller's string, which must be passed in again with the next bytes
// appended.
std::optional<int> ParsePieceIndex(std::string_view threeCharacters)
{
    if (threeCharacters.size() != 3)
        return std::nullopt;
    int index = 0;
    for (const char c : threeCharacters) {
        if (c < '0' || c > '9')
            return std::nullopt;
        index = index * 10 + (c - '0');
    }
    return index;
}

std::string WithCrLfEnd(std::string text)
{
    if (text == "\n")
        return "\r\n";
    if (text.size() >= 2 && text.back() == '\n' && text[text.size() - 2] != '\r')
        text.insert(text.size() - 1, 1, '\r');
    return text;
}

std::vector<std::string> TakeCrLines(std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    std::size_t cr;
    while ((cr = text.find('\r', start)) != std::string::npos) {
        std::size_t end = cr + 1;
        // When the CR is the last byte so far, the line ends at once; an LF that arrives later
        // begins the next line.
        if (end < text.size() && text[end] == '\n')
            ++end;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    text.erase(0, start);
    return lines;
}

std::string Greeting(const std::string& hostName, unsigned port)
{
    return FormatResourceMessage(TextId::ConnectedToService, hostName.c_str(), static_cast<int>(port));
}

std::string LocalHostName()
{
    // The array is zeroed and its last byte withheld from gethostname, so even a cut name stays
    // terminated.
    char name[1000] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

} // namespace kavrin::admin
