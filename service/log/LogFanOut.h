// LogFanOut: one stream of log bytes that many readers take at their own
// pace (the log-pipe readers, the administrators on the TCP channel). Each
// byte is stored once however many readers there are; a reader is only a
// position in the stream. Bytes that every reader has passed are dropped,
// and the owner drops a reader that falls more than its limit behind
// (Lag), so the memory held never grows past that limit whatever a reader
// does, and adding a line costs the same with one reader or with 255.
// Not thread-safe: the owner serialises every use. A view returned by From
// is valid until the next Append or Release.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kavrin {

class LogFanOut {
public:
    // Bytes since the stream began; a reader's position.
    using Position = std::uint64_t;

    void Append(std::string_view bytes) { m_data.append(bytes); }

    [[nodiscard]] Position Begin() const { return m_base; }
    [[nodiscard]] Position End() const { return m_base + m_data.size(); }
    // The bytes from `position` (Begin..End) to the end.
    [[nodiscard]] std::string_view From(Position position) const;
    // How far a reader at `position` is behind the end.
    [[nodiscard]] std::size_t Lag(Position position) const
    {
        return static_cast<std::size_t>(End() - position);
    }
    // No reader needs the bytes before `oldestInUse` any more (End() when
    // there is no reader).
    void Release(Position oldestInUse);
    // Bytes held, and the room reserved for them.
    [[nodiscard]] std::size_t Held() const { return m_data.capacity(); }
    // Gives back the room beyond what is held now.
    void Compact() { m_data.shrink_to_fit(); }

private:
    std::string m_data; // m_data[0] is at position m_base
    Position m_base = 0;
};

} // namespace kavrin
