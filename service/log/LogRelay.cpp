// Log lines from helper threads, written on the service thread.
#include "service/log/LogRelay.h"

#include "core/Dialog_with_Logfile_and_Trigger.h"

#include <memory>

namespace kavrin {
namespace {

// A poster wraps text in a message with this code, and OnPostedMessage checks the code before
// writing the text out.
constexpr std::uint32_t kLogLineMessage = 1;

} // namespace

LogRelay::LogRelay(Dialog_with_Logfile_and_Trigger& log) : m_log(log), m_registration(*this) {}

LogRelay::Poster LogRelay::MakePoster() const
{
    // Captures the inbox and id, not `this`, so a call after the relay's end touches none of its
    // members.
    return [inbox = m_registration.Pump().Inbox(), id = m_registration.Id()](std::string text) {
        PostedMessage message;
        message.code = kLogLineMessage;
        message.data = std::make_shared<std::string>(std::move(text));
        (void)inbox->Post(id, std::move(message));
    };
}

void LogRelay::OnPostedMessage(const PostedMessage& message)
{
    // The cast relies on this code being posted with a std::string.
    if (message.code == kLogLineMessage && message.data)
        m_log.WriteLogLine(*static_cast<const std::string*>(message.data.get()));
}

} // namespace kavrin
