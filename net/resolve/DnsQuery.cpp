/*
 * Asks DNS questions through the system's resolver library and turns the raw answers into records.
 * A DnsResolver prepares a library state once, puts the servers of an override file and the
 * caller's waits into it, and then uses that state for each Query. Query sends the question and
 * hands the received bytes to ReadDnsAnswer, which needs no resolver and can decode a message from
 * elsewhere. Both clear the caller's records first, so a failed question leaves none behind.
 */
#include "net/resolve/DnsQuery.h"

#include <algorithm>
#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <netdb.h>
#include <netinet/in.h>
#include <resolv.h>
#include <sstream>

namespace kavrin {

namespace {

// DNS over TCP counts a message's length in 16 bits, so even the longest, 65535 bytes, fits.
constexpr std::size_t kAnswerSize = 65536;

// A file that cannot be opened gives an empty list, the same as one that names no server.
// inet_pton takes dotted IPv4 alone, so IPv6 entries are passed over.
std::vector<in_addr> ReadNameServers(const std::string& path)
{
    std::vector<in_addr> servers;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string keyword, address;
        if (!(words >> keyword >> address) || keyword != "nameserver")
            continue;
        in_addr a{};
        if (::inet_pton(AF_INET, address.c_str(), &a) == 1)
            servers.push_back(a);
    }
    return servers;
}

const char* OverridePath()
{
    const char* path = std::getenv("KAVRIN_RESOLV_CONF");
    // A variable that is set but empty counts as not set.
    return path && *path ? path : nullptr;
}

} // namespace

std::string ResolverConfigPath()
{
    const char* path = OverridePath();
    return path ? path : _PATH_RESCONF;
}

std::vector<std::string> ConfiguredNameServers()
{
    std::vector<std::string> result;
    for (const in_addr& a : ReadNameServers(ResolverConfigPath())) {
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &a, text, sizeof text);
        result.emplace_back(text);
    }
    return result;
}

// The library's state, released on every path.
class DnsResolver::State {
public:
    State() { m_ok = ::res_ninit(&m_state) == 0; }
    ~State()
    {
        // After a failed res_ninit there is nothing to close.
        if (m_ok)
            ::res_nclose(&m_state);
    }
    // The state owns sockets and heap memory; a copy would release them a second time.
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    [[nodiscard]] bool Ok() const { return m_ok; }
    res_state Get() { return &m_state; }

    // Replaces the servers res_ninit read with the given IPv4 ones.
    void UseServers(const std::vector<in_addr>& servers)
    {
        for (int i = 0; i < MAXNS; ++i) {
            // IPv6 servers of the system file live in the extension; drop
            // them so that only the given list is asked.
            if (m_state._u._ext.nsaddrs[i]) {
                std::free(m_state._u._ext.nsaddrs[i]);
                // Cleared so that res_nclose does not free the same block again.
                m_state._u._ext.nsaddrs[i] = nullptr;
            }
        }
        int n = 0;
        for (const in_addr& a : servers) {
            // The library's list has MAXNS slots; servers beyond that are dropped, and the first
            // in the file are kept.
            if (n == MAXNS)
                break;
            sockaddr_in& sa = m_state.nsaddr_list[n++];
            std::memset(&sa, 0, sizeof sa);
            sa.sin_family = AF_INET;
            sa.sin_port = htons(NS_DEFAULTPORT);
            sa.sin_addr = a;
        }
        // Set last, to the number of slots really filled; at 0, Query returns without asking.
        m_state.nscount = n;
    }

private:
    struct __res_state m_state{};
    bool m_ok = false;
};

DnsResolver::DnsResolver() : m_state(std::make_unique<State>())
{
    if (!m_state->Ok())
        return;
    if (const char* path = OverridePath()) {
        const std::vector<in_addr> servers = ReadNameServers(path);
        // No server at all: every question fails at once.
        m_state->UseServers(servers);
    }
    // retrans counts seconds. Query takes this as the shortest time after which a failure can mean
    // a silent server.
    m_firstWait = std::chrono::seconds(m_state->Get()->retrans);
}

// The delegated constructor has already loaded the servers; here just the waits change. Zero or
// negative values are raised to 1, and m_firstWait is read again so that it matches the raised
// value.
DnsResolver::DnsResolver(Wait wait) : DnsResolver()
{
    if (!m_state->Ok())
        return;
    m_state->Get()->retrans = static_cast<int>(std::max<std::chrono::seconds::rep>(1, wait.perServer.count()));
    m_state->Get()->retry = std::max(1, wait.attempts);
    m_firstWait = std::chrono::seconds(m_state->Get()->retrans);
}

// Defined here because unique_ptr can destroy a State only where its type is complete.
DnsResolver::~DnsResolver() = default;

DnsOutcome DnsResolver::Query(const std::string& name, int type, std::vector<DnsRecord>& records)
{
    records.clear();
    if (name.empty() || !m_state->Ok() || m_state->Get()->nscount == 0)
        return DnsOutcome::NoAnswer;

    std::vector<unsigned char> answer(kAnswerSize);
    // A steady clock, so that setting the system time during a question cannot distort the
    // measured wait.
    const auto start = std::chrono::steady_clock::now();
    const int length = ::res_nquery(m_state->Get(), name.c_str(), ns_c_in, type, answer.data(),
                                    static_cast<int>(answer.size()));
    if (length < 0) {
        // The library reports a silent server, a failing one and a refusal
        // all as "try again"; only one that let the wait pass stalls the
        // caller, and that is what TimedOut tells.
        const bool waited = std::chrono::steady_clock::now() - start >= m_firstWait;
        // With a first wait of 5 s, "try again" after 0.1 s is NoAnswer and after 5 s TimedOut. An
        // unknown name has another error code and stays NoAnswer however long it took.
        return m_state->Get()->res_h_errno == TRY_AGAIN && waited ? DnsOutcome::TimedOut : DnsOutcome::NoAnswer;
    }

    // The library may report the full length of an answer that was cut to the buffer; the limit
    // keeps the parser inside the buffer.
    return ReadDnsAnswer(answer.data(), std::min<int>(length, static_cast<int>(answer.size())), records);
}

DnsOutcome ReadDnsAnswer(const unsigned char* answer, int length, std::vector<DnsRecord>& records)
{
    records.clear();
    ns_msg message;
    if (::ns_initparse(answer, length, &message) != 0)
        return DnsOutcome::NoAnswer;
    const int count = ns_msg_count(message, ns_s_an);
    for (int i = 0; i < count; ++i) {
        ns_rr rr;
        // A record that cannot be parsed spoils the whole answer: those already gathered are
        // dropped, so the caller never gets a partial list.
        if (::ns_parserr(&message, ns_s_an, i, &rr) != 0) {
            records.clear();
            return DnsOutcome::NoAnswer;
        }
        DnsRecord record;
        record.owner = ns_rr_name(rr);
        record.type = ns_rr_type(rr);
        const unsigned char* data = ns_rr_rdata(rr);
        const unsigned length16 = ns_rr_rdlen(rr);
        if (record.type == kDnsTypeA) {
            if (length16 != 4)
                continue;
            std::memcpy(&record.address, data, 4);
        } else if (record.type == kDnsTypeMX) {
            // Two bytes of preference and at least one for the name, as the root name is a single
            // zero byte.
            if (length16 < 3)
                continue;
            record.preference = ns_get16(data);
            char exchange[NS_MAXDNAME];
            // The name may be compressed, with pointers back into earlier parts of the message, so
            // the bounds are the whole message and not the record's data.
            if (::dn_expand(ns_msg_base(message), ns_msg_end(message), data + 2, exchange, sizeof exchange) < 0)
                continue;
            record.exchange = exchange;
        }
        // Records of other types, such as a CNAME ahead of the A records, are kept with just owner
        // and type filled in; callers must check the type before using the address.
        records.push_back(std::move(record));
    }
    return DnsOutcome::Answered;
}

bool QueryDns(const std::string& name, int type, std::vector<DnsRecord>& records)
{
    // Sets up a fresh resolver, and so reads the configuration, on each call; for many questions
    // one kept DnsResolver saves that.
    DnsResolver resolver;
    return resolver.Query(name, type, records) == DnsOutcome::Answered;
}

} // namespace kavrin
