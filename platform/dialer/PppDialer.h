// PppDialer: dial-up through pppd. The phone book is the folder of peer
// files (/etc/ppp/peers, or $KAVRIN_PPP_PEERS): every regular file in it is
// one entry, listed by name in name order. Connections that are up are the
// ppp interfaces that are up; the entry of each is taken from pppd's link
// pid file ("ppp-<entry>.pid" in the run folder, whose second line names
// the interface) when there is one.
//
// Dial runs "pppd call ENTRY updetach linkname ENTRY" (with "file PATH" in
// place of "call" for a peers folder of its own) and waits until pppd
// reports the link up or failed. The password reaches pppd through a pipe
// on descriptor 3 (its passwordfd plug-in), never on the command line, so
// no process listing shows it. HangUp ends only a pppd that this dialer
// started (SIGTERM to it) and waits until it has gone.
#pragma once

#include "platform/dialer/Dialer.h"

#include <mutex>
#include <set>
#include <string>

namespace kavrin {

class PppDialer : public Dialer {
public:
    struct Options {
        std::string pppd = "/usr/sbin/pppd";
        std::string pidFolder = "/run/"; // where pppd writes its pid files
        int dialTimeoutMs = 180000;      // pppd's own time-outs normally end it first
        int hangUpTimeoutMs = 15000;
    };

    PppDialer() = default;
    explicit PppDialer(Options options) : m_options(std::move(options)) {}

    // The peers folder: $KAVRIN_PPP_PEERS, else /etc/ppp/peers.
    static std::string PeersFolder();

    std::optional<std::vector<std::string>> ListEntries() override;
    std::vector<DialupConnection> ActiveConnections() override;
    bool Dial(const std::string& entry, const std::string& user, const std::string& password,
              std::string& error) override;
    bool HangUp(const std::string& entry) override;
    bool IsAvailable() override;
    DialupGap Gap() override;
    bool IsConnected(const std::string& entry) override;

private:
    [[nodiscard]] std::string EntryOfInterface(const std::string& device) const;
    // The pid and interface of entry's pppd from its link pid file.
    [[nodiscard]] bool ReadLinkPidFile(const std::string& entry, int& pid, std::string& device) const;

    Options m_options;
    std::mutex m_lock;
    std::set<std::string> m_dialled; // entries whose pppd this dialer started
};

} // namespace kavrin
