// The bytes of the proxy handshakes, built and checked without any socket:
// the SOCKS4/4A request, the SOCKS5 greeting, user/password sub-negotiation
// and connect/bind request, the HTTP CONNECT request, the length of a SOCKS5
// reply from its first five bytes, and the verdict on an HTTP proxy's
// response so far.
// Promises: requests are built to their exact length (no fixed buffers); a
// host name or credential that the protocol cannot carry is refused, never
// cut; a SOCKS5 reply of an unknown address type has no length.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavrin::proxy {

// SOCKS commands.
inline constexpr std::uint8_t kCommandConnect = 1;
inline constexpr std::uint8_t kCommandBind = 2;

// The longest host name, user name or password a length byte can announce.
inline constexpr std::size_t kMaxCountedText = 255;

// Whether a destination name can go into a request: 1 to 255 bytes, none a
// control character or a blank (a name never holds one, and in an HTTP
// request a line end would start a header of its own).
[[nodiscard]] bool IsSendableHostName(std::string_view host);

// SOCKS4: version 4, the command, port and address (network order) and an
// empty user id. With address 0 (SOCKS4A, the proxy resolves the name) the
// address is 0.0.0.1 and the name follows, zero-terminated.
[[nodiscard]] std::string Socks4Request(std::uint8_t command, std::uint16_t portNet, std::uint32_t addressNet,
                                        std::string_view host);

// SOCKS5 greeting: user/password and none with credentials, else none.
[[nodiscard]] std::string Socks5Greeting(bool withCredentials);

// The user/password sub-negotiation; nothing when either is too long.
[[nodiscard]] std::optional<std::string> Socks5Credentials(std::string_view user, std::string_view password);

// SOCKS5 connect or bind request: an IPv4 address, or (address 0 and a
// name) the name; nothing when the name is too long.
[[nodiscard]] std::optional<std::string> Socks5Request(std::uint8_t command, std::uint16_t portNet,
                                                       std::uint32_t addressNet, std::string_view host);

// Total length of a SOCKS5 reply whose first five bytes are given (address
// type 1: 10, 3: 7 + name length, 4: 22); nothing for an unknown type.
[[nodiscard]] std::optional<std::size_t> Socks5ReplyLength(const std::uint8_t* firstFive);

// The CONNECT request for the host (or, when empty, the dotted address) and
// port, with Basic credentials in both authorization headers when given.
[[nodiscard]] std::string HttpConnectRequest(std::string_view host, std::uint32_t addressNet, unsigned port,
                                             const std::optional<std::pair<std::string, std::string>>& credentials);

// Where an HTTP proxy's response stands after each byte.
enum class HttpReplyState {
    Incomplete, // go on reading
    NotHttp,    // does not begin with "HTTP/"
    Refused,    // the status line does not announce success
    Open,       // a success status and the empty line: the tunnel is open
};
[[nodiscard]] HttpReplyState JudgeHttpReply(std::string_view text);

// The status line of a response (the text before its first CR LF).
[[nodiscard]] std::string HttpStatusLine(std::string_view text);

} // namespace kavrin::proxy
