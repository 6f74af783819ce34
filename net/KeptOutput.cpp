#include "net/KeptOutput.h"

#include "platform/pump/WinsockErrors.h"

namespace kavrin {

void KeptOutput::Flush(const SendFunction& send)
{
    while (sent_ < data_.size()) {
        const int n = send(data_.data() + sent_, static_cast<int>(data_.size() - sent_));
        if (n <= 0) {
            if (n < 0 && GetLastSocketError() != WSAEWOULDBLOCK)
                Clear(); // the connection is broken: nothing kept can go out any more
            return;      // the next write notification continues
        }
        sent_ += static_cast<std::size_t>(n);
    }
    Clear();
}

int KeptOutput::SendWhole(std::string_view text, const SendFunction& send)
{
    if (text.empty())
        return 0;
    const int length = static_cast<int>(text.size());
    if (Pending() == 0) {
        const int n = send(text.data(), length);
        if (n == length)
            return n;
        if (n < 0 && GetLastSocketError() != WSAEWOULDBLOCK)
            return n;
        data_.assign(text.substr(n > 0 ? static_cast<std::size_t>(n) : 0));
        sent_ = 0;
        return length;
    }
    // Earlier output is still waiting: this text goes out after it.
    if (Pending() + text.size() > kMaxBytes) {
        SetLastSocketError(WSAENOBUFS);
        return -1;
    }
    if (sent_ > 0) {
        data_.erase(0, sent_);
        sent_ = 0;
    }
    data_.append(text);
    Flush(send);
    return length;
}

void KeptOutput::Clear()
{
    data_.clear();
    sent_ = 0;
}

} // namespace kavrin
