// DnsQuery: DNS questions (A or MX) asked with the system's stub resolver
// library against the name servers of /etc/resolv.conf, or of the file that
// KAVRIN_RESOLV_CONF names. A question blocks the calling thread for as long
// as the servers take (DnsResolver can bound that), and gives back the
// answer section's records in answer order; a failed query gives no
// records. No search list is applied.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kavrin {

struct DnsRecord {
    std::string owner;          // the record's owner name, as the answer spells it
    int type = 0;               // 1 A, 5 CNAME, 15 MX, ...
    std::uint32_t address = 0;  // A: the four address bytes in network order, as stored
    std::string exchange;       // MX: the exchanger host name
    int preference = 0;         // MX: the preference
};

inline constexpr int kDnsTypeA = 1;
inline constexpr int kDnsTypeMX = 15;

// How a question ended.
enum class DnsOutcome {
    Answered, // an answer came; the records are its answer section
    NoAnswer, // a definite "no": no such name, no such record, a refusal, a name that cannot be asked
    TimedOut, // no server answered within the wait
};

// A resolver state for a run of questions: the server list is read once,
// at construction. With a wait, each question waits that long for each
// server, `attempts` times over the list; so a server that never answers
// costs about wait x attempts x servers, and then the question ends as
// TimedOut. Without one, the library's own waits apply. One thread only.
class DnsResolver {
public:
    struct Wait {
        std::chrono::seconds perServer;
        int attempts;
    };
    DnsResolver();
    explicit DnsResolver(Wait wait);
    ~DnsResolver();
    DnsResolver(const DnsResolver&) = delete;
    DnsResolver& operator=(const DnsResolver&) = delete;

    DnsOutcome Query(const std::string& name, int type, std::vector<DnsRecord>& records);

private:
    class State;
    std::unique_ptr<State> m_state;
    std::chrono::seconds m_firstWait{0};
};

// The answer section's records of a DNS message as a name server sent it
// (`length` bytes): Answered with the records, or NoAnswer (no records)
// when the message cannot be read. A and MX records whose data does not
// fit their type are passed over.
DnsOutcome ReadDnsAnswer(const unsigned char* answer, int length, std::vector<DnsRecord>& records);

// The answer records for (name, type), with a resolver of its own and the
// library's waits; false when the query failed.
[[nodiscard]] bool QueryDns(const std::string& name, int type, std::vector<DnsRecord>& records);

// The IPv4 name servers the queries use, in file order.
[[nodiscard]] std::vector<std::string> ConfiguredNameServers();

// The resolver configuration file in use.
[[nodiscard]] std::string ResolverConfigPath();

} // namespace kavrin
