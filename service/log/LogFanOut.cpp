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
    return std::string_view(data_).substr(static_cast<std::size_t>(p - base_));
}

void LogFanOut::Release(Position oldestInUse)
{
    const Position p = std::clamp(oldestInUse, Begin(), End());
    const auto unused = static_cast<std::size_t>(p - base_);
    if (unused == data_.size()) {
        data_.clear();
        base_ = p;
        return;
    }
    if (unused >= kReleaseStep && unused * 2 >= data_.size()) {
        data_.erase(0, unused);
        base_ = p;
    }
}

} // namespace kavrin
