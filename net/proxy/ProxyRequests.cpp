// The proxy handshakes' bytes: see ProxyRequests.h. Every request is built
// into a string of its exact size; the counted fields of SOCKS5 are checked
// against their length byte before anything is written.
#include "net/proxy/ProxyRequests.h"

#include "core/codec/Base64.h"
#include "platform/pump/SocketCalls.h"

#include <algorithm>

#include <arpa/inet.h>

namespace kavrin::proxy {

namespace {

// Copies the bytes just as they lie in memory and swaps nothing, so the caller's value must
// already be in network order: port 1080 from htons goes out as 04 38.
void AppendNetworkBytes(std::string& out, const void* bytes, std::size_t count)
{
    out.append(static_cast<const char*>(bytes), count);
}

// The address wins: a name beside a nonzero address is ignored. With neither given, the requests
// carry the address 0.0.0.0.
bool UsesName(std::uint32_t addressNet, std::string_view host)
{
    return addressNet == 0 && !host.empty();
}

std::string AddressText(std::uint32_t addressNet)
{
    in_addr address{};
    address.s_addr = addressNet;
    return sockcall::DottedText(address);
}

} // namespace

bool IsSendableHostName(std::string_view host)
{
    if (host.empty() || host.size() > kMaxCountedText)
        return false;
    return std::none_of(host.begin(), host.end(), [](char c) {
        // Plain char may be signed; without the cast a UTF-8 byte such as 0xC3 would be negative
        // and be refused as a control character.
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7F;
    });
}

std::string Socks4Request(std::uint8_t command, std::uint16_t portNet, std::uint32_t addressNet, std::string_view host)
{
    std::string out;
    out += '\x04';
    out += static_cast<char>(command);
    AppendNetworkBytes(out, &portNet, 2);
    if (UsesName(addressNet, host)) {
        // The count is needed because the literal begins with a zero byte, where an append without
        // it would stop at once.
        out.append("\0\0\0\x01", 4);
        out += '\0'; // empty user id
        out.append(host);
        out += '\0';
    } else {
        AppendNetworkBytes(out, &addressNet, 4);
        out += '\0'; // empty user id
    }
    return out;
}

std::string Socks5Greeting(bool withCredentials)
{
    // Version, number of methods, then the methods: 2 is user/password, 0 is none. The explicit
    // lengths keep the trailing zero byte.
    return withCredentials ? std::string("\x05\x02\x02\x00", 4) : std::string("\x05\x01\x00", 3);
}

std::optional<std::string> Socks5Credentials(std::string_view user, std::string_view password)
{
    // A length of 256 would turn into 0 when cast to the one length byte. Empty texts pass and are
    // sent with length 0.
    if (user.size() > kMaxCountedText || password.size() > kMaxCountedText)
        return std::nullopt;
    std::string out;
    // The sub-negotiation has a version of its own, 1 and not 5.
    out += '\x01';
    out += static_cast<char>(user.size());
    out.append(user);
    out += static_cast<char>(password.size());
    out.append(password);
    return out;
}

std::optional<std::string> Socks5Request(std::uint8_t command, std::uint16_t portNet, std::uint32_t addressNet,
                                         std::string_view host)
{
    std::string out;
    out += '\x05';
    out += static_cast<char>(command);
    out += '\0';
    if (UsesName(addressNet, host)) {
        // Checked in this branch alone, since a name that the address overrides is never written.
        if (host.size() > kMaxCountedText)
            return std::nullopt;
        out += '\x03';
        out += static_cast<char>(host.size());
        out.append(host);
    } else {
        out += '\x01';
        AppendNetworkBytes(out, &addressNet, 4);
    }
    AppendNetworkBytes(out, &portNet, 2);
    return out;
}

// Four head bytes, the address and two port bytes; a name adds its own length byte, so 11
// characters make 4 + 1 + 11 + 2 = 18.
std::optional<std::size_t> Socks5ReplyLength(const std::uint8_t* firstFive)
{
    switch (firstFive[3]) {
    case 1: return 10;                          // IPv4 address and port
    case 3: return 7 + std::size_t{firstFive[4]}; // counted name and port
    case 4: return 22;                          // IPv6 address and port
    default: return std::nullopt;
    }
}

std::string HttpConnectRequest(std::string_view host, std::uint32_t addressNet, unsigned port,
                               const std::optional<std::pair<std::string, std::string>>& credentials)
{
    // Here a name wins even over a nonzero address, unlike in the SOCKS requests. The port is
    // printed as a number and so must be in host order.
    const std::string target = (host.empty() ? AddressText(addressNet) : std::string(host)) + ":"
                               + std::to_string(port);
    std::string out = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n";
    if (credentials) {
        std::string token = CBase64Coding().Encode(credentials->first + ":" + credentials->second);
        // The encoder breaks long text into lines; a header value is one line.
        std::erase_if(token, [](char c) { return c == '\r' || c == '\n'; });
        out += "Authorization: Basic " + token + "\r\nProxy-Authorization: Basic " + token + "\r\n";
    }
    out += "\r\n";
    return out;
}

HttpReplyState JudgeHttpReply(std::string_view text)
{
    constexpr std::string_view kPrefix = "HTTP/";
    // Compares no more than has arrived, so "HT" still counts as a possible beginning.
    const std::size_t compared = std::min(text.size(), kPrefix.size());
    if (text.substr(0, compared) != kPrefix.substr(0, compared))
        return HttpReplyState::NotHttp;
    const std::size_t lineEnd = text.find("\r\n");
    if (lineEnd == std::string_view::npos)
        return HttpReplyState::Incomplete;
    // The first digit of the status decides: "HTTP/1.1 200 OK" has its blank at 8 and '2' at 9. A
    // 407 is refused once its line is whole, without waiting for the headers.
    const std::size_t space = text.find(' ');
    if (space == std::string_view::npos || space > lineEnd || space + 1 >= text.size() || text[space + 1] != '2')
        return HttpReplyState::Refused;
    // Tests the end of the text alone, so the caller must judge after each byte; with tunnel data
    // already behind the empty line this would not match.
    if (text.size() >= 4 && text.ends_with("\r\n\r\n"))
        return HttpReplyState::Open;
    return HttpReplyState::Incomplete;
}

std::string HttpStatusLine(std::string_view text)
{
    // Without a CR LF, find gives npos and the whole text is returned.
    return std::string(text.substr(0, text.find("\r\n")));
}

} // namespace kavrin::proxy
