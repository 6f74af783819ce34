#include "net/KeptOutput.h"

#include "platform/pump/WinsockErrors.h"

namespace kavrin {

void KeptOutput::Flush(const SendFunction& send)
{
    while (m_sent < m_data.size()) {
        const int n = send(m_data.data() + m_sent, static_cast<int>(m_data.size() - m_sent));
        if (n <= 0) {
            if (n < 0 && GetLastSocketError() != WSAEWOULDBLOCK)
                Clear(); // the connection is broken: nothing kept can go out any more
            return;      // the next write notification continues
        }
        m_sent += static_cast<std::size_t>(n);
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
        m_data.assign(text.substr(n > 0 ? static_cast<std::size_t>(n) : 0));
        m_sent = 0;
        return length;
    }
    // Earlier output is still waiting: this text goes out after it.
    if (Pending() + text.size() > kMaxBytes) {
        SetLastSocketError(WSAENOBUFS);
        return -1;
    }
    if (m_sent > 0) {
        m_data.erase(0, m_sent);
        m_sent = 0;
    }
    m_data.append(text);
    Flush(send);
    return length;
}

void KeptOutput::Clear()
{
    m_data.clear();
    m_sent = 0;
}

} // namespace kavrin
