// The shared stream of the log readers: appended at the end, released from
// the front in large steps, so that neither costs more than a copy of the
// bytes once.
#include "service/log/LogFanOut.h"

#include <algorithm>

namespace kavrin {
namespace {

// The front is cut only when it is at least this large and at least half of
// the stream, so each byte is moved at most about once.
constexpr std::size_t kReleaseStep = 64u << 10;

} // namespace

std::string_view LogFanOut::From(Position position) const
{
    const Position p = std::clamp(position, Begin(), End());
    return std::string_view(m_data).substr(static_cast<std::size_t>(p - m_base));
}

void LogFanOut::Release(Position oldestInUse)
{
    const Position p = std::clamp(oldestInUse, Begin(), End());
    const auto unused = static_cast<std::size_t>(p - m_base);
    if (unused == m_data.size()) {
        m_data.clear();
        m_base = p;
        return;
    }
    if (unused >= kReleaseStep && unused * 2 >= m_data.size()) {
        m_data.erase(0, unused);
        m_base = p;
    }
}

} // namespace kavrin
