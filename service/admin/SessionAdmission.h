// SessionAdmission: who gets a place on the administrator channel when it
// is full. The channel has no authentication, so an administrator cannot be
// told from anyone else who reaches the port; what can be promised is that
// nobody holds the places for good:
//  - a session that has sent nothing for kQuietMs (a connection left idle;
//    a watching KavrinAdmin sends its keep-alive well within that, so it
//    is not quiet) gives its place to a new connection, the one quiet
//    longest first, from the address with the most sessions first;
//  - when no session is quiet, an address that holds more sessions than the
//    new connection's address gives up its oldest one, so a few addresses
//    cannot shut out every other one, however busy they keep their
//    sessions;
//  - one address never holds more than its share, and a connection from an
//    address at its share only takes the place of a quiet session of that
//    same address.
// Otherwise the new connection is refused.
// A trusted session (a peer on this machine whose user the operating system
// names as one of the service's group) is outside that contest: no
// untrusted connection ever takes its place, and a trusted newcomer within
// its share (the listener counts it under a key of its user's own, not its
// address's) gets in whatever the others do: on a full channel in the
// place of an untrusted session (a quiet one first, else the oldest of the
// address with the most sessions). Among trusted sessions alone the rules
// above hold. Pure logic: the listener hands in what it knows of its
// sessions, each under its admission key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kavrin {

struct SessionFacts {
    std::string_view peer;     // the peer's admission key (its address, or a trusted user's)
    std::int64_t openedMs = 0; // when it was accepted
    std::int64_t heardMs = 0;  // when its peer last sent something (openedMs before)
    bool trusted = false;      // a local member of the service's group
};

struct AdmissionLimits {
    std::size_t sessions;
    std::size_t perAddress;
    std::int64_t quietMs;
};

struct Admission {
    enum class Kind {
        Admit,    // there is room
        Displace, // close session `displaced` first
        Refuse,
    };
    Kind kind = Kind::Admit;
    std::size_t displaced = 0;
};

[[nodiscard]] Admission AdmitSession(std::span<const SessionFacts> sessions, std::string_view newcomer,
                                     std::int64_t nowMs, const AdmissionLimits& limits,
                                     bool newcomerTrusted = false);

} // namespace kavrin
