/*
 * Plays a connection's peer from a fixed run of bytes. The constructor cuts them all into queued
 * lines and an unfinished rest, and both receive calls take from the front of that queue.
 * Transmitted lines are just counted.
 */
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
    // 200 bytes give a chunk of 1 + 200 % 97 = 7: 28 full chunks, then one of 4.
    for (std::size_t at = 0; at < bytes.size(); at += chunk)
        (void)CutReceivedLines(rest, bytes.substr(at, std::min(chunk, bytes.size() - at)), lines, keepNul, nullptr,
                               rule);
}

ScriptedLines::ScriptedLines(std::string_view peerBytes, bool keepNul, LineEnds rule)
{
    CutInChunks(peerBytes, m_lines, m_rest, keepNul, rule);
}

std::string ScriptedLines::ReceiveLine()
{
    if (!m_lines.empty()) {
        std::string line = std::move(m_lines.front());
        m_lines.pop_front();
        return line;
    }
    if (!m_rest.empty()) {
        std::string rest;
        // The swap empties m_rest, so the next call throws.
        rest.swap(m_rest);
        return rest;
    }
    throw ccException("Connection closed by the peer");
}

std::string ScriptedLines::ReceiveResponse()
{
    std::string line;
    do {
        // Unlike ReceiveLine, this does not hand out an unfinished rest.
        if (m_lines.empty())
            throw ccException("Connection closed by the peer");
        line = std::move(m_lines.front());
        m_lines.pop_front();
        if (IsLinePiece(line))
            throw ccException("Line from the peer without CR LF");
        // In a blank line the search gives npos, so all of it is erased and the loop goes on.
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
