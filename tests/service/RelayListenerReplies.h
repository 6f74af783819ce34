// The relay listener's replies as a client sees them, shared by the tests
// that talk to it.
#pragma once

namespace kavrin::test {

inline constexpr const char* kGreeting = "220 <Kavrin> SMTP outgoing relay Service ready\r\n";
inline constexpr const char* kHelo = "250 orvel\r\n";
inline constexpr const char* kOk = "250 OK\r\n";
inline constexpr const char* kSyntax = "501 Syntax Error in command\r\n";
inline constexpr const char* kData = "354 Start mail input; end with <CRLF>.<CRLF>\r\n";
inline constexpr const char* kBye = "221 Kavrin closing transmission channel\r\n";
inline constexpr const char* kUnknown = "500 unknown command\r\n";

} // namespace kavrin::test
