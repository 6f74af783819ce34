// LogRelay: lets a helper thread (the log-pipe thread) put a line into the
// service log, which only the service thread writes. The relay is a target
// of the creating thread's message pump; a Poster made from it may be
// called from any thread and hands the text over as a posted message, so
// the line is written on the service thread at its next pump pass. A text
// posted after the relay is gone is dropped, never delivered elsewhere.
#pragma once

#include "platform/pump/MessagePump.h"
#include "platform/pump/PumpTarget.h"

#include <functional>
#include <string>

class Dialog_with_Logfile_and_Trigger;

namespace kavrin {

class LogRelay final : public PumpTarget {
public:
    using Poster = std::function<void(std::string text)>;

    explicit LogRelay(Dialog_with_Logfile_and_Trigger& log);
    LogRelay(const LogRelay&) = delete;
    LogRelay& operator=(const LogRelay&) = delete;

    // Callable from any thread, also after the relay is gone.
    [[nodiscard]] Poster MakePoster() const;

    void OnPostedMessage(const PostedMessage& message) override;

private:
    Dialog_with_Logfile_and_Trigger& m_log;
    PumpRegistration m_registration;
};

} // namespace kavrin
