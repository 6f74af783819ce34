#include "fuzz/support/ScriptedLines.h"

#include "core/ccException.h"

#include <algorithm>

namespace kavrin::fuzz {

void CutInChunks(std::string_view bytes, std::deque<std::string>& lines, std::string& rest, bool keepNul,
                 LineEnds rule)
{
    // 1 to 97 bytes per receive: a CR and its LF land in different chunks
    // for some inputs of every length.
    const std::size_t chunk = 1 + bytes.size() % 97;
    for (std::size_t at = 0; at < bytes.size(); at += chunk)
        (void)CutReceivedLines(rest, bytes.substr(at, std::min(chunk, bytes.size() - at)), lines, keepNul, nullptr,
                               rule);
}

ScriptedLines::ScriptedLines(std::string_view peerBytes, bool keepNul, LineEnds rule)
{
    CutInChunks(peerBytes, lines_, rest_, keepNul, rule);
}

std::string ScriptedLines::ReceiveLine()
{
    if (!lines_.empty()) {
        std::string line = std::move(lines_.front());
        lines_.pop_front();
        return line;
    }
    if (!rest_.empty()) {
        std::string rest;
        rest.swap(rest_);
        return rest;
    }
    throw ccException("Connection closed by the peer");
}

std::string ScriptedLines::ReceiveResponse()
{
    std::string line;
    do {
        if (lines_.empty())
            throw ccException("Connection closed by the peer");
        line = std::move(lines_.front());
        lines_.pop_front();
        if (IsLinePiece(line))
            throw ccException("Line from the peer without CR LF");
        line.erase(0, line.find_first_not_of(" \t\r\n\v\f"));
    } while (line.size() < 3);
    return line;
}

int ScriptedLines::TransmitLine(const std::string& line)
{
    sentBytes += line.size();
    return static_cast<int>(line.size());
}

} // namespace kavrin::fuzz
