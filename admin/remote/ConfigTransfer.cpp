// ConfigTransfer: the download and upload sequences of the administrator.
#include "admin/remote/ConfigTransfer.h"

#include "core/config/ConfigTransfer.h"

#include <algorithm>
#include <cstdio>

namespace kavrin::adminui {
namespace {

// Runs both transfers as a strict exchange of one request and one reply over ReplyLink. Each opens
// with a handshake through Expect, then moves the pieces in index order, repeating a piece whose
// answer is not accepted. Show sits between the steps and is where a cancelled status ends the
// sequence by exception. The local flag retried carries over from one piece to the next, so that
// DropStale knows when a late answer may still be under way.
constexpr const char* kContacting = "Contacting Kavrin Service...";
constexpr const char* kLoading = "Loading Configuration...";
constexpr const char* kReceiving = "Receiving Configuration...";
constexpr const char* kReceived = "Received Configuration...";
constexpr const char* kTransmitting = "Transmitting Kavrin Configuration...";

// "d998A" reserves the piece count's own index, and the three highest
// upload indexes are commands.
constexpr std::size_t kMaxDownloadPieces = 998;
constexpr std::size_t kMaxUploadPieces = 997;

void Show(TransferStatus& status, const std::string& text, int percent)
{
    if (!status.Show(text, percent))
        throw TransferCancelled();
}

// Pads to three digits, so 7 gives "d007". The callers' piece limits keep the index below 1000; a
// larger one would add a digit and change the command's shape.
std::string Indexed(char command, std::size_t index)
{
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%c%03u", command, static_cast<unsigned>(index));
    return buffer;
}

// Makes a single try, unlike the piece loops: a different answer throws at once. The message
// quotes four characters of the command, which leaves out the "\n" of "u997\n".
void Expect(ReplyLink& link, const std::string& command, const std::string& wanted, int timeoutSeconds)
{
    link.DropStale(false);
    link.Send(command);
    const std::string reply = link.Reply(timeoutSeconds);
    if (reply != wanted)
        throw ccException("the service answered \"" + reply + "\" to \"" + command.substr(0, 4) + "\"");
}

// Three decimal digits; nothing for anything else.
std::size_t ParseCount(const std::string& reply)
{
    // An empty reply would pass this test and make stoi throw; the caller has already insisted on
    // exactly three characters.
    if (!std::all_of(reply.begin(), reply.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    return static_cast<std::size_t>(std::stoi(reply));
}

} // namespace

int ProgressPercent(std::size_t index, std::size_t count)
{
    if (count == 0)
        return 0;
    // The announced count can be lower than the number of pieces that come: index 3 of 8 gives 37,
    // index 12 of 10 is held at 100.
    return static_cast<int>(std::min<std::size_t>(100, index * 100 / count));
}

std::vector<std::string> DownloadConfiguration(ReplyLink& link, TransferStatus& status)
{
    Show(status, kContacting, 0);
    Expect(link, "d999A", "OK", kShortTimeoutSeconds);

    Show(status, kLoading, 0);
    link.DropStale(false);
    link.Send("d998A");
    const std::string countReply = link.Reply(kCountTimeoutSeconds);
    if (countReply.size() != 3)
        throw ccException("the service announced no piece count (\"" + countReply + "\")");
    // Only the bar depends on the count. A reply such as "abc" gives 0 and a bar that stays at 0,
    // while the loop still ends at "...".
    const std::size_t count = ParseCount(countReply);

    Show(status, kReceiving, 0);
    std::vector<std::string> pieces;
    bool retried = false; // the last index took more than one try
    for (std::size_t index = 0;; ++index) {
        if (index >= kMaxDownloadPieces)
            throw ccException("the configuration has more pieces than the protocol can name");
        const std::string request = Indexed('d', index) + "A";
        bool done = false;
        bool received = false;
        int attempt = 0;
        for (; attempt < kTriesPerPiece && !received; ++attempt) {
            // Nothing here checks which index a reply belongs to, so an answer left over from a
            // repeated request, even one for the previous piece, has to be gone before this one is
            // sent.
            link.DropStale(retried || attempt > 0);
            link.Send(request);
            // A timeout throws out of the whole download; only a reply that fails its check is
            // asked for again.
            std::string reply = link.Reply(kShortTimeoutSeconds);
            if (reply == "...") {
                done = received = true;
            } else if (VerifyCheckSuffix(reply)) {
                pieces.push_back(std::move(reply));
                received = true;
            }
        }
        if (!received)
            throw ccException("piece " + std::to_string(index) + " of the configuration failed its check "
                              + std::to_string(kTriesPerPiece) + " times");
        // attempt has counted the successful try too: 1 means the first try worked, 3 means two
        // failed before it.
        retried = attempt > 1;
        if (done)
            break;
        Show(status, kReceiving, ProgressPercent(index, count));
    }
    Show(status, kReceived, 100);
    return pieces;
}

void UploadConfiguration(ReplyLink& link, TransferStatus& status, const std::vector<std::string>& pieces)
{
    if (pieces.size() > kMaxUploadPieces)
        throw ccException("the configuration is too long to be sent (" + std::to_string(pieces.size())
                          + " pieces)");
    Show(status, kContacting, 0);
    Expect(link, "u997\n", "OK", kShortTimeoutSeconds);

    Show(status, kTransmitting, 0);
    bool retried = false; // the last piece took more than one send
    for (std::size_t index = 0; index < pieces.size(); ++index) {
        // The check covers the piece alone, not the "uNNN" in front. Built once, so each retry
        // sends identical bytes.
        const std::string command = Indexed('u', index) + pieces[index] + CheckSuffix(pieces[index]);
        bool stored = false;
        int attempt = 0;
        for (; attempt < kTriesPerPiece && !stored; ++attempt) {
            link.DropStale(retried || attempt > 0);
            link.Send(command);
            stored = link.Reply(kShortTimeoutSeconds) == "OK";
        }
        if (!stored)
            throw ccException("piece " + std::to_string(index) + " of the configuration was refused "
                              + std::to_string(kTriesPerPiece) + " times");
        retried = attempt > 1;
        // Uses the index of the piece just stored, so the last of 4 shows 75; 100 appears only
        // after "u999" is answered.
        Show(status, kTransmitting, ProgressPercent(index, pieces.size()));
    }
    // The service applies the text only when it holds every piece; asking
    // first means a success is reported only for a text that arrived whole.
    if (retried)
        link.DropStale(true);
    // Expect itself drops without the settling wait. The wait above keeps a late "OK" for the last
    // piece from passing as the answer to "u998".
    Expect(link, "u998\n", "OK", kShortTimeoutSeconds);
    Expect(link, "u999\n", "OK", kShortTimeoutSeconds);
    Show(status, kTransmitting, 100);
}

} // namespace kavrin::adminui
