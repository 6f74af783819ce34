// Socket error numbers as the protocol code compares them (Winsock's), the
// thread's "last socket error", and the mapping from errno. Every socket call
// of the pump layer reports failure as -1/false plus this per-thread number,
// so code written against Winsock conventions keeps its comparisons.
#pragma once

#include <string>

namespace kavrin {

inline constexpr int WSAEINTR = 10004;
inline constexpr int WSAEBADF = 10009;
inline constexpr int WSAEACCES = 10013;
inline constexpr int WSAEFAULT = 10014;
inline constexpr int WSAEINVAL = 10022;
inline constexpr int WSAEMFILE = 10024;
inline constexpr int WSAEWOULDBLOCK = 10035;
inline constexpr int WSAEINPROGRESS = 10036;
inline constexpr int WSAEALREADY = 10037;
inline constexpr int WSAENOTSOCK = 10038;
inline constexpr int WSAEDESTADDRREQ = 10039;
inline constexpr int WSAEMSGSIZE = 10040;
inline constexpr int WSAEPROTOTYPE = 10041;
inline constexpr int WSAENOPROTOOPT = 10042;
inline constexpr int WSAEPROTONOSUPPORT = 10043;
inline constexpr int WSAEOPNOTSUPP = 10045;
inline constexpr int WSAEAFNOSUPPORT = 10047;
inline constexpr int WSAEADDRINUSE = 10048;
inline constexpr int WSAEADDRNOTAVAIL = 10049;
inline constexpr int WSAENETDOWN = 10050;
inline constexpr int WSAENETUNREACH = 10051;
inline constexpr int WSAENETRESET = 10052;
inline constexpr int WSAECONNABORTED = 10053;
inline constexpr int WSAECONNRESET = 10054;
inline constexpr int WSAENOBUFS = 10055;
inline constexpr int WSAEISCONN = 10056;
inline constexpr int WSAENOTCONN = 10057;
inline constexpr int WSAESHUTDOWN = 10058;
inline constexpr int WSAETIMEDOUT = 10060;
inline constexpr int WSAECONNREFUSED = 10061;
inline constexpr int WSAEHOSTDOWN = 10064;
inline constexpr int WSAEHOSTUNREACH = 10065;
inline constexpr int WSANOTINITIALISED = 10093;
inline constexpr int WSAHOST_NOT_FOUND = 11001;

// The Winsock number for an errno value; 0 stays 0. A value without a
// Winsock counterpart is passed through unchanged (it never equals one).
[[nodiscard]] int WinsockErrorFromErrno(int err) noexcept;

// The errno value a Winsock number stands for (where several errno values
// map to one number, the usual one); any other number is taken as an errno
// value already.
[[nodiscard]] int ErrnoFromWinsockError(int error) noexcept;

// A socket error in the system's words (strerror, e.g. "Address already in
// use"), never as a bare number; a failed name look-up is "Name or service
// not known". For log lines and messages.
[[nodiscard]] std::string SocketErrorText(int error);

// The calling thread's last socket error (WSAGetLastError's role).
[[nodiscard]] int GetLastSocketError() noexcept;
void SetLastSocketError(int error) noexcept;
// Sets the last error from the current errno and returns it.
int SetLastSocketErrorFromErrno() noexcept;

} // namespace kavrin
