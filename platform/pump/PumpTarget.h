// Anything the message pump delivers to: a socket (network notifications) or
// any object that receives posted messages. Targets are named by TargetId, an
// index with a generation, never by pointer, so a notification or posted
// message for a target that is gone is dropped, never delivered to a
// successor that took its place.
#pragma once

#include <cstdint>
#include <memory>

namespace kavrin {

// Index in the low 32 bits, generation in the high 32 bits; 0 names nothing.
using TargetId = std::uint64_t;
inline constexpr TargetId kNoTarget = 0;

struct PostedMessage {
    std::uint32_t code = 0;
    std::int64_t param1 = 0;
    std::int64_t param2 = 0;
    // Non-zero: the message waits while a handler of this kind (an event bit,
    // for posted socket events) runs on the target, like a network event.
    long exclusiveKind = 0;
    // Optional payload owned by the message (e.g. a completed look-up).
    std::shared_ptr<void> data;
};

class PumpTarget {
public:
    virtual ~PumpTarget() = default;
    // One network notification: a single FD_* bit and its Winsock error.
    virtual void OnNetworkEvent(long event, int error) { (void)event, (void)error; }
    virtual void OnPostedMessage(const PostedMessage& message) { (void)message; }
};

} // namespace kavrin
