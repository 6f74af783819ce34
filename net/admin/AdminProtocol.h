// The administrator channel's fixed facts, shared by the service's side
// (listener, sessions, discovery responder) and the administrator's side
// (client socket, transfer sequences, discovery probe, log-pipe reader):
// ports, sizes, the commands' piece indexes and how an index is read.
//
// The channel has no authentication and no encryption: whoever reaches the
// TCP port reads the log and can read and replace the whole configuration,
// mailbox passwords included. Where it listens is the run loop's rule
// (Internal_source_IP); keeping the port away from untrusted networks is
// the firewall's job.
//
// The administrator protocol lives in four folders, one side each:
//   net/admin/            this file, and the administrator's side of the wire
//   service/admin/        the service's side (listener, sessions, responder)
//   admin/                KavrinAdmin, the program an administrator runs
//   core/config/ConfigTransfer.h  the configuration text's pieces and checks
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrin::admin {

inline constexpr unsigned kViewerPort = 22773;    // TCP line protocol
inline constexpr unsigned kDiscoveryPort = 22772; // UDP: probes arrive here
inline constexpr unsigned kAnswerPort = 22774;    // UDP: probes leave from, answers go to
inline constexpr const char* kBroadcastAddress = "255.255.255.255";
// Bytes taken by one receive call; on the TCP channel one receive is one command.
inline constexpr int kReceiveBuffer = 100000;
inline constexpr std::size_t kHistoryLines = 100;
// The probe's content; the responder does not look at it.
inline constexpr std::string_view kProbe = "shit";
// A watching administrator sends the no-operation command "l" when it has
// sent nothing else for this long: the service counts a session silent for
// a minute as one that may give its place to a newcomer, and a watcher of
// the live log otherwise never speaks. Services of every age ignore "l".
inline constexpr std::int64_t kKeepAliveMs = 20'000;
inline constexpr std::string_view kKeepAlive = "l";
// The log pipe in the run folder.
inline constexpr const char* kLogPipeName = "KavrinLogPipe";

// Piece indexes of the "d" and "u" commands: three decimal digits. The
// highest three name commands, so an upload holds at most 997 pieces.
inline constexpr int kStartUpload = 997;
inline constexpr int kCheckUpload = 998;
inline constexpr int kFinishUpload = 999;
inline constexpr int kPieceCount = 998;
inline constexpr int kPrepareDownload = 999;
inline constexpr std::size_t kMaxUploadPieces = 997;
inline constexpr std::size_t kMaxDownloadPieces = 998;

// The index that three characters give when all are ASCII digits.
[[nodiscard]] std::optional<int> ParsePieceIndex(std::string_view threeCharacters);

// The discovery sockets' (and the relay session's) line rule: a text that
// is exactly "\n" becomes "\r\n"; a longer text ending in a bare "\n" gets
// "\r\n" in its place; anything else is unchanged.
[[nodiscard]] std::string WithCrLfEnd(std::string text);

// The channel's text lines, at both ends: a line ends at each CR and takes
// the LF right after it, if there is one. Takes the complete lines off the
// front of `text`, in order; the rest stays for more bytes.
[[nodiscard]] std::vector<std::string> TakeCrLines(std::string& text);

// The greeting a new administrator connection receives.
[[nodiscard]] std::string Greeting(const std::string& hostName, unsigned port);

// The host name as gethostname gives it (at most 999 bytes).
[[nodiscard]] std::string LocalHostName();

} // namespace kavrin::admin
