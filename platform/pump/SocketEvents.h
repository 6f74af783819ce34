// The network event bits of a socket's notification mask, with Winsock's
// values: the mask a socket selects and the single event each notification
// carries use the same numbers.
#pragma once

namespace kavrin {

inline constexpr long FD_READ = 1;
inline constexpr long FD_WRITE = 2;
inline constexpr long FD_OOB = 4;
inline constexpr long FD_ACCEPT = 8;
inline constexpr long FD_CONNECT = 16;
inline constexpr long FD_CLOSE = 32;
// All six notifications.
inline constexpr long FD_ALL_EVENTS = FD_READ | FD_WRITE | FD_OOB | FD_ACCEPT | FD_CONNECT | FD_CLOSE;

} // namespace kavrin
