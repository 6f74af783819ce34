// The administrator's side of the configuration transfer over the TCP
// channel, as KavrinAdmin runs it: the download of the service's
// configuration pieces and the upload of edited ones, with their time
// limits, check suffixes and retries. Each step shows its progress text and
// percentage through `progress` (which may pump, e.g. a progress dialog).
//
// Both take the socket out of the live log for their duration
// (m_bForward), and give it back however they end. Any failure throws
// ccException: a reply that is not what the step needs (a service that
// does not take the text answers "NAK " and its reason, which the
// exception carries), a piece that
// failed its check ten times, a time-out (text 68), a closed connection
// (text 99). The upload refuses, before it sends anything, a text with
// more pieces than the protocol can number, and asks the service whether
// it holds every piece before it lets it apply them.
#pragma once

#include "core/ccException.h"

#include <functional>
#include <string>
#include <vector>

class ccSocket_Telnet;

namespace kavrin::admin {

using TransferProgress = std::function<void(const std::string& text, int percent)>;

// The service answered, and did not take the configuration: its reason
// (the line its log got), not a fault of the connection.
class ConfigRefused : public ccException {
public:
    explicit ConfigRefused(std::string serviceReason);
    std::string ServiceReason;
};

// Requests for one piece before the transfer fails.
inline constexpr int kPieceTries = 10;

// The service's pieces, in order (without their check digits).
void DownloadConfiguration(ccSocket_Telnet& socket, std::vector<std::string>& pieces,
                           const TransferProgress& progress);

// Sends the pieces (each at most 200 bytes) and lets the service apply them.
void UploadConfiguration(ccSocket_Telnet& socket, const std::vector<std::string>& pieces,
                         const TransferProgress& progress);

} // namespace kavrin::admin
