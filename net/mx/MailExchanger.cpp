#include "net/mx/MailExchanger.h"

#include "core/ccException.h"
#include "net/BindRule.h"
#include "net/ccSocket.h"
#include "net/resolve/DnsQuery.h"

#include <algorithm>
#include <exception>

namespace {

constexpr int kProbeTimeoutSeconds = 5;
constexpr unsigned kSmtpPort = 25;
// The lookup keeps at most this many records of an answer.
constexpr std::size_t kMaxExchangers = 1999;

} // namespace

std::vector<MxEntry> OrderByPreference(const std::vector<MxEntry>& answerOrder)
{
    std::vector<MxEntry> ordered = answerOrder;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const MxEntry& a, const MxEntry& b) { return a.preference < b.preference; });
    return ordered;
}

std::string FindMailExchanger(const std::string& domain, const std::string& externalSourceIp,
                              Dialog_with_Logfile_and_Trigger* log)
{
    std::string result;
    try {
        std::vector<kavrin::DnsRecord> records;
        if (!kavrin::QueryDns(domain, kavrin::kDnsTypeMX, records))
            return "";
        std::vector<MxEntry> exchangers;
        for (const kavrin::DnsRecord& r : records)
            if (r.type == kavrin::kDnsTypeMX && exchangers.size() < kMaxExchangers)
                exchangers.push_back({r.exchange, r.preference});

        for (const MxEntry& mx : OrderByPreference(exchangers)) {
            ccSocket probe;
            probe.m_pLog = log;
            probe.m_nTimeout = kProbeTimeoutSeconds;
            (void)probe.Create(0, SOCK_STREAM, kavrin::FD_ALL_EVENTS,
                               kavrin::BindArgument(kavrin::BindAddress(externalSourceIp)));
            result = mx.host;
            try {
                if (probe.OpenConnection(mx.host, kSmtpPort))
                    return result;
            } catch (const ccException&) {
                // Unreachable (no answer within the probe time, or the connect
                // could not start): a backup exchanger may still take the
                // mail, so the lookup goes on with the next one.
                result.clear();
            }
        }
    } catch (const std::exception&) {
        // The lookup reports nothing by design; an empty result tells the
        // caller that no exchanger was found.
        return "";
    }
    return result;
}

std::string GetDnsServers()
{
    std::string text;
    for (const std::string& server : kavrin::ConfiguredNameServers()) {
        if (!text.empty())
            text += ' ';
        text += server;
    }
    return text;
}
