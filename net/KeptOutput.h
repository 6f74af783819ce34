// KeptOutput: what a line socket accepted for sending but the network (or
// the layer below) has not taken yet. A line handed to SendWhole is taken
// whole: the part a non-blocking send could not take waits here, in order,
// and goes out on the socket's next write notification (Flush). Nothing
// waits beyond kMaxBytes; past it a send is refused with WSAENOBUFS so the
// caller can retry instead of losing bytes. A hard send error drops what
// waits, since no later send can deliver it.
// The send function follows Winsock's convention: a byte count, or -1 with
// the reason in the thread's last socket error.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace kavrin {

class KeptOutput {
public:
    static constexpr std::size_t kMaxBytes = 16u << 20;
    using SendFunction = std::function<int(const char* data, int length)>;

    // Bytes accepted but not yet sent.
    [[nodiscard]] std::size_t Pending() const { return m_data.size() - m_sent; }

    // Sends as much of what waits as `send` takes now.
    void Flush(const SendFunction& send);

    // Takes `text` after whatever waits. Returns the text's length, or -1
    // when the first send failed hard or the text would pass the cap (the
    // thread's last socket error tells which; nothing of it is kept).
    [[nodiscard]] int SendWhole(std::string_view text, const SendFunction& send);

    void Clear();

private:
    std::string m_data; // m_sent bytes of it already went out
    std::size_t m_sent = 0;
};

} // namespace kavrin
