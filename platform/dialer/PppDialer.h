// PppDialer: dial-up through pppd. The phone book is the folder of peer
// files (/etc/ppp/peers, or $KAVRIN_PPP_PEERS): every regular file in it is
// one entry, listed by name in name order. Connections that are up are the
// ppp interfaces that are up; the entry of each is taken from pppd's link
// pid file (/run/ppp-<entry>.pid names its interface) when there is one.
//
// Dialling (pppd call <entry>) and hanging up belong to the mail cycle and
// are not provided yet: Dial reports that, HangUp does nothing.
#pragma once

#include "platform/dialer/Dialer.h"

#include <string>

namespace kavrin {

class PppDialer : public Dialer {
public:
    // The peers folder: $KAVRIN_PPP_PEERS, else /etc/ppp/peers.
    static std::string PeersFolder();

    std::optional<std::vector<std::string>> ListEntries() override;
    std::vector<DialupConnection> ActiveConnections() override;
    bool Dial(const std::string& entry, const std::string& user, const std::string& password,
              std::string& error) override;
    void HangUp(const std::string& entry) override;
};

} // namespace kavrin
