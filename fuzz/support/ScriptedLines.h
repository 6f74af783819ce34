// ScriptedLines: a line socket whose peer is a fuzz input. The input is cut
// into lines by the line sockets' own cutter (net/ReceivedLines.h), fed in
// chunks whose size follows from the input's length, so a line end split
// between two receives is tried too. The reads keep the line sockets'
// contract: ReceiveResponse passes over leading blanks and lines shorter
// than three characters and refuses a line without its end; ReceiveLine
// hands out the rest of the input as its last line, as a plain socket does
// when the peer closed; once everything is read, every read throws as on
// a closed connection. Nothing waits and nothing is sent anywhere.
#pragma once

#include "net/ReceivedLines.h"
#include "net/ccAbstractSocket.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace kavrin::fuzz {

// The input as text.
[[nodiscard]] inline std::string_view Text(const std::uint8_t* data, std::size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}

// Cuts `bytes` into lines the way the line sockets do, chunk by chunk.
void CutInChunks(std::string_view bytes, std::deque<std::string>& lines, std::string& rest, bool keepNul = false,
                 LineEnds rule = LineEnds::FirstCrBeforeCrLf);

class ScriptedLines final : public ccAbstractSocket {
public:
    explicit ScriptedLines(std::string_view peerBytes, bool keepNul = false,
                           LineEnds rule = LineEnds::FirstCrBeforeCrLf);

    bool Create() override { return true; }
    bool Create(unsigned, int, long, const char*) override { return true; }
    bool OpenConnection(const std::string&, unsigned) override { return true; }
    std::string ReceiveResponse() override;
    std::string ReceiveLine() override;
    bool DiscardPending() override { return false; }
    [[nodiscard]] int TransmitLine(const std::string& line) override;
    void Close() override {}

    [[nodiscard]] bool AtEnd() const { return m_lines.empty() && m_rest.empty(); }
    // Bytes the dialogue sent.
    std::size_t sentBytes = 0;

private:
    std::deque<std::string> m_lines;
    std::string m_rest; // after the last line end: the peer closed there
};

} // namespace kavrin::fuzz
