// The administrator's side of the configuration transfer: the download
// ("d999A", "d998A", "dNNNA" until "...") and the upload ("u997\n", one
// "uNNN" per piece with its check suffix, "u998" to confirm that the service
// holds every piece, "u999\n"), with the retries per piece and the progress
// statuses. It talks to the service through ReplyLink and shows its state
// through TransferStatus, so it runs the same against a socket or a script.
// Every failure throws ccException; a cancelled status throws
// TransferCancelled before anything more is sent.
#pragma once

#include "core/ccException.h"

#include <string>
#include <vector>

namespace kavrin::adminui {

// One request, one reply.
class ReplyLink {
public:
    virtual ~ReplyLink() = default;
    // Drops what arrived unasked (log lines, the late answer to an
    // earlier try), so that the next reply belongs to the next request.
    // After a failed try the answer to it may still be on its way: the
    // link then first waits a moment for it.
    virtual void DropStale(bool afterFailedTry) = 0;
    // Sends one command with a single send; throws when it cannot.
    virtual void Send(const std::string& command) = 0;
    // The next reply without its CR; throws after timeoutSeconds.
    virtual std::string Reply(int timeoutSeconds) = 0;
};

class TransferStatus {
public:
    virtual ~TransferStatus() = default;
    // Shows the text and the bar (0..100); false once the user cancelled.
    virtual bool Show(const std::string& text, int percent) = 0;
};

class TransferCancelled : public ccException {
public:
    TransferCancelled() : ccException("cancelled by the user") {}
};

inline constexpr int kShortTimeoutSeconds = 5;
inline constexpr int kCountTimeoutSeconds = 300;
inline constexpr int kTriesPerPiece = 10;

// index * 100 / count, clamped to 0..100; 0 for a count of 0.
[[nodiscard]] int ProgressPercent(std::size_t index, std::size_t count);

// The pieces of the service's configuration text, in order.
std::vector<std::string> DownloadConfiguration(ReplyLink& link, TransferStatus& status);
// Sends the pieces and applies them; returns only when the service has
// confirmed that it holds every piece and has taken the text.
void UploadConfiguration(ReplyLink& link, TransferStatus& status, const std::vector<std::string>& pieces);

} // namespace kavrin::adminui
