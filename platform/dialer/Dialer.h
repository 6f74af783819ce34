// Dialer: the dial-up connections of the host, in place of the remote-access
// service of the design. The configuration lists the phone-book entries for
// the choice of a connection; the mail cycle dials before a cycle, watches
// which connections are up (connection-triggered cycles) and hangs up only a
// connection that it dialled itself.
//
// SystemDialer() is the process's dialer (pppd by default); tests install a
// fake with SetSystemDialer.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kavrin {

// What this host lacks for dial-up, with the path the user is to look at.
struct DialupGap {
    enum Kind {
        kNone,      // dialling can work
        kProgram,   // the dial-up program is not installed (path: the program)
        kPhoneBook, // the phone book cannot be read (path: its folder)
        kNoEntries, // the phone book holds no entry (path: its folder)
    };
    Kind kind = kNone;
    std::string path;
};

// One dial-up connection that is up.
struct DialupConnection {
    std::string entry;  // phone-book entry name; empty when not known
    std::string device; // network interface, e.g. "ppp0"
};

class Dialer {
public:
    virtual ~Dialer() = default;

    // Entry names in phone-book order; nothing when the phone book itself is
    // unavailable (an empty list is a phone book without entries).
    virtual std::optional<std::vector<std::string>> ListEntries() = 0;
    // The dial-up connections that are up now.
    virtual std::vector<DialupConnection> ActiveConnections() = 0;
    // Dials entry with the given credentials and waits until it is up or has
    // failed; on failure error holds the reason.
    [[nodiscard]] virtual bool Dial(const std::string& entry, const std::string& user,
                                    const std::string& password, std::string& error) = 0;
    // Hangs up the connection of entry if this dialer dialled it; false when
    // it is still up afterwards.
    [[nodiscard]] virtual bool HangUp(const std::string& entry) = 0;

    // Whether dialling is possible on this host at all (the dial-up program
    // is installed). When it is not, nothing is listed or dialled.
    [[nodiscard]] virtual bool IsAvailable() { return true; }
    // What keeps this host from dialling; kNone when nothing does.
    [[nodiscard]] virtual DialupGap Gap() { return {}; }
    // Whether the connection of entry is up now (after a Dial: whether the
    // dial really left a working connection).
    [[nodiscard]] virtual bool IsConnected(const std::string& entry)
    {
        for (const DialupConnection& c : ActiveConnections())
            if (c.entry == entry)
                return true;
        return false;
    }
};

std::shared_ptr<Dialer> SystemDialer();
// Replaces the process's dialer; null restores the default.
void SetSystemDialer(std::shared_ptr<Dialer> dialer);

} // namespace kavrin
