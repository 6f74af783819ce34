// A name server's answer message, as the resolver reads it: the header,
// the answer section's records with their (compressed) owner names, A
// addresses, MX preferences and exchanger names; the exchangers then put
// in the order the mail-exchanger lookup probes them.
#include "net/mx/MailExchanger.h"
#include "net/resolve/DnsQuery.h"

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kavrin;
    // The resolver's answer buffer holds 64 KB; a longer message is cut.
    const int length = static_cast<int>(std::min<std::size_t>(size, 65536));
    std::vector<DnsRecord> records;
    const DnsOutcome outcome = ReadDnsAnswer(data, length, records);
    if (outcome != DnsOutcome::Answered && !records.empty())
        std::abort(); // a failed answer gives no records
    std::vector<MxEntry> exchangers;
    for (const DnsRecord& record : records)
        if (record.type == kDnsTypeMX)
            exchangers.push_back({record.exchange, record.preference});
    const std::vector<MxEntry> ordered = OrderByPreference(exchangers);
    for (std::size_t i = 1; i < ordered.size(); ++i)
        if (ordered[i - 1].preference > ordered[i].preference)
            std::abort();
    return 0;
}
