// The outgoing relay's listener session: a sender's bytes as the session
// receives them, in chunks, through its SMTP dialogue (HELO, MAIL, RCPT,
// DATA, NOOP, QUIT), the message text into a message file and the
// hand-over at ".". A message handed over must be in stored form; when the
// session is over, no file of an unfinished message may be left behind.
#include "fuzz/support/FuzzFolder.h"
#include "fuzz/support/ScriptedLines.h"
#include "mail/message/cMessage.h"
#include "mail/relay/RelayQueue.h"
#include "platform/pump/WinsockErrors.h"
#include "service/relay/ccSMTP_Server_Socket.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>

namespace {

// The queue: checks that the message's file is there, then drops it.
class CheckingQueue final : public kavrin::RelayQueue {
public:
    void Enqueue(std::unique_ptr<cMessage> message) override
    {
        if (message->IsFileMissing() || message->m_listRecipients.empty())
            std::abort();
        message->RemoveFile();
    }
};

// The session with the input in place of the transport: received in
// chunks, and whatever it sends taken whole.
class FuzzRelaySession final : public ccSMTP_Server_Socket {
public:
    explicit FuzzRelaySession(std::string_view input) : m_input(input), m_chunk(1 + input.size() % 97) {}

    void Greet() { OnSend(0); }
    void Deliver() { OnReceive(0); }
    [[nodiscard]] bool InputLeft() const { return !m_input.empty(); }

protected:
    int Receive(void* buffer, int length, int) override
    {
        if (m_input.empty())
            return 0; // the sender closed
        if (m_pass++ % 2 == 1) {
            // Every other call finds nothing yet, as a fast reader does.
            kavrin::SetLastSocketError(kavrin::WSAEWOULDBLOCK);
            return -1;
        }
        const std::size_t n = std::min({static_cast<std::size_t>(length), m_chunk, m_input.size()});
        std::memcpy(buffer, m_input.data(), n);
        m_input.remove_prefix(n);
        return static_cast<int>(n);
    }
    int SendToTransport(const char*, int length) override { return length; }

private:
    std::string_view m_input;
    std::size_t m_chunk;
    unsigned m_pass = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kavrin;
    const std::string& folder = fuzz::FuzzFolder::Enter();
    CheckingQueue queue;
    {
        FuzzRelaySession session(fuzz::Text(data, size));
        session.m_pQueue = &queue;
        session.m_nMaxMessageBytes = 2048; // the refusal of a large text is reached too
        session.Greet();
        while (!session.m_bClosed) {
            session.Deliver();
            if (!session.InputLeft())
                session.Deliver(); // the close
        }
    }
    // Nothing of an unfinished message stays behind.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().find(".msg") != std::string::npos)
            std::abort();
    fuzz::FuzzFolder::Clear();
    return 0;
}
