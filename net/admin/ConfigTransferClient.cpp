// Download and upload of the configuration pieces, request by request.
#include "net/admin/ConfigTransferClient.h"

#include "core/FormatResourceMessage.h"
#include "core/FormatText.h"
#include "core/ccException.h"
#include "core/config/ConfigTransfer.h"
#include "net/admin/AdminProtocol.h"
#include "net/admin/ccSocket_Telnet.h"

#include <algorithm>
#include <optional>

namespace kavrin::admin {
namespace {

// Moves the configuration as numbered pieces, one request and one reply at a time. A download
// sends "d999A", then "d998A" for the piece count, then asks for pieces from 0 until the reply is
// "..."; an upload sends "u997", the pieces, "u998" and "u999", in that order. Both try a piece up
// to kPieceTries times and leave by exception on failure, so a broken download can leave the
// caller with only the first pieces.
constexpr int kReplySeconds = 5;
constexpr int kPieceCountSeconds = 300; // the service writes its text first

// What the progress window says at each step.
constexpr const char* kContacting = "Verbindung zum Kavrin Dienst...";
constexpr const char* kLoading = "Konfiguration wird geladen...";
constexpr const char* kReceiving = "Konfiguration wird empfangen...";
constexpr const char* kReceived = "Konfiguration empfangen.";
constexpr const char* kTransmitting = "Kavrin Konfiguration wird gesendet...";

// The live log stops for the transfer and comes back however it ends.
class LiveLogPaused {
public:
    explicit LiveLogPaused(ccSocket_Telnet& socket) : m_socket(socket) { m_socket.m_bForward = false; }
    // Forwarding is set to true, not to its former value, so an inner pause would restart the log
    // for an outer one. The socket must outlive this object.
    ~LiveLogPaused() { m_socket.m_bForward = true; }
    LiveLogPaused(const LiveLogPaused&) = delete;
    LiveLogPaused& operator=(const LiveLogPaused&) = delete;

private:
    ccSocket_Telnet& m_socket;
};

void Show(const TransferProgress& progress, const char* text, int percent)
{
    if (progress)
        progress(text, percent);
}

int Percent(std::size_t done, std::size_t total)
{
    // No pieces at all count as complete, which also avoids a division by zero. The result is cut
    // to a whole number and capped: 1 of 3 gives 33, 5 of 4 gives 100.
    return total == 0 ? 100 : static_cast<int>(std::min<std::size_t>(done * 100 / total, 100));
}

void ExpectOk(ccSocket_Telnet& socket, const std::string& command)
{
    const std::string reply = socket.Request(command);
    // A service that refuses the configuration says why after "NAK ".
    if (reply.starts_with("NAK ") && reply.size() > 4)
        throw ConfigRefused(reply.substr(4));
    // A "NAK " with nothing after it also ends here, as a plain ccException and not as
    // ConfigRefused.
    if (reply != "OK")
        throw ccException(FormatResourceMessage(TextId::AdminServiceAnswered, reply, command.substr(0, 4)));
}

} // namespace

// The base class is built before the member, so the message reads serviceReason before it is moved
// away.
ConfigRefused::ConfigRefused(std::string serviceReason)
    : ccException(FormatResourceMessage(TextId::AdminConfigNotTaken, serviceReason)),
      ServiceReason(std::move(serviceReason))
{
}

void DownloadConfiguration(ccSocket_Telnet& socket, std::vector<std::string>& pieces,
                           const TransferProgress& progress)
{
    const LiveLogPaused paused(socket);
    Show(progress, kContacting, 0);
    socket.m_nTimeout = kReplySeconds;
    ExpectOk(socket, "d999A");

    Show(progress, kLoading, 0);
    socket.m_nTimeout = kPieceCountSeconds;
    const std::string countText = socket.Request("d998A");
    const std::optional<int> count = ParsePieceIndex(countText);
    if (!count)
        throw ccException(FormatResourceMessage(TextId::AdminNoPieceCount, countText));

    Show(progress, kReceiving, 0);
    socket.m_nTimeout = kReplySeconds;
    // Cleared only once a valid count has come: a failure before this point leaves the caller's
    // earlier pieces untouched.
    pieces.clear();
    for (std::size_t index = 0;; ++index) {
        // Index 998 would form "d998A", the count request, so the loop must stop before sending it
        // as a piece request.
        if (index >= kMaxDownloadPieces)
            throw ccException(FormatResourceMessage(TextId::AdminTooManyPieces));
        const std::string request = FormatComposed("d%0.3dA", static_cast<int>(index));
        bool end = false;
        bool taken = false;
        for (int attempt = 0; attempt < kPieceTries && !end && !taken; ++attempt) {
            std::string reply = socket.Request(request);
            end = reply == "...";
            // Only a reply that fails its check is asked for again; an exception from Request
            // leaves the loop and ends the transfer.
            if (!end && VerifyCheckSuffix(reply)) {
                pieces.push_back(std::move(reply));
                taken = true;
            }
        }
        if (end)
            break;
        if (!taken)
            throw ccException(
                FormatResourceMessage(TextId::AdminPieceCheckFailed, static_cast<int>(index), kPieceTries));
        // The index counts the pieces before this one, so four pieces show 0, 25, 50 and 75; 100
        // appears only after the count check below.
        Show(progress, kReceiving, Percent(index, static_cast<std::size_t>(*count)));
    }
    // The end mark alone does not prove the text whole: it must come after exactly as many pieces
    // as the service announced.
    if (pieces.size() != static_cast<std::size_t>(*count))
        throw ccException(FormatResourceMessage(TextId::AdminPiecesMissing, *count, static_cast<int>(pieces.size())));
    Show(progress, kReceived, 100);
}

void UploadConfiguration(ccSocket_Telnet& socket, const std::vector<std::string>& pieces,
                         const TransferProgress& progress)
{
    // With 997 pieces the highest index is 996, which keeps "u997" to "u999" free for the
    // commands.
    if (pieces.size() > kMaxUploadPieces)
        throw ccException(FormatResourceMessage(TextId::AdminConfigTooLarge, static_cast<int>(pieces.size()),
                                                static_cast<int>(kMaxUploadPieces)));
    const LiveLogPaused paused(socket);
    Show(progress, kContacting, 0);
    socket.m_nTimeout = kReplySeconds;
    ExpectOk(socket, "u997\n");

    Show(progress, kTransmitting, 0);
    for (std::size_t index = 0; index < pieces.size(); ++index) {
        // Piece 7 goes out as "u007", its text and the suffix, which is computed from the text
        // alone. Built once, the request is repeated byte for byte.
        const std::string request =
            FormatComposed("u%0.3d", static_cast<int>(index)) + pieces[index] + CheckSuffix(pieces[index]);
        bool stored = false;
        // Every reply but "OK" counts as a failed try, even one that carries a reason.
        for (int attempt = 0; attempt < kPieceTries && !stored; ++attempt)
            stored = socket.Request(request) == "OK";
        if (!stored)
            throw ccException(
                FormatResourceMessage(TextId::AdminPieceRefused, static_cast<int>(index), kPieceTries));
        Show(progress, kTransmitting, Percent(index, pieces.size()));
    }
    // Only a service that holds every piece is asked to apply them.
    const std::string check = socket.Request("u998\n");
    if (check != "OK")
        throw ccException(FormatResourceMessage(TextId::AdminConfigIncomplete, check));
    // A "NAK " with a reason becomes ConfigRefused here, whereas after "u998" it is quoted in the
    // general message.
    ExpectOk(socket, "u999\n");
    Show(progress, kTransmitting, 100);
}

} // namespace kavrin::admin
