// The mail-exchanger lookup: the domain's MX records by DNS, ordered by
// preference (equal preferences in answer order), probed in that order with
// a 5-second TCP connect to port 25. The first exchanger that accepts is the
// result. An exchanger that refuses or cannot be reached is passed over and
// the next one is tried. Never throws; the log only receives the probe
// sockets' trace lines.
#pragma once

#include <string>
#include <vector>

class Dialog_with_Logfile_and_Trigger;

// The first exchanger that accepted a connection. When none did, the host
// name of the last one probed if it refused, or "" if it could not be
// reached; "" as well when the domain has no MX record or the query failed.
std::string FindMailExchanger(const std::string& domain, const std::string& externalSourceIp,
                              Dialog_with_Logfile_and_Trigger* log);

struct MxEntry {
    std::string host;
    int preference = 0;
};

// The probing order: lowest preference first, equal ones in answer order.
std::vector<MxEntry> OrderByPreference(const std::vector<MxEntry>& answerOrder);

// The machine's configured name servers as one text, separated by blanks,
// or "".
std::string GetDnsServers();
