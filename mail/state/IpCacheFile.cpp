// ipcache.tmp: the host-name cache across service starts.
#include "mail/state/MailState.h"

#include "mail/state/StateFile.h"
#include "mail/state/StateRecordCheck.h"

namespace kavrin {

namespace {
constexpr const char* kIpCacheFileName = "ipcache.tmp";
}

void MailState::FreeIpCache()
{
    m_ipCache.clear();
}

void MailState::LoadIpCache(const MailLog& log)
{
    // The reader below only appends, so the old pairs go first; a repeated load would otherwise
    // hold each host twice.
    FreeIpCache();
    LoadStateFileLogged(log, kIpCacheFileName, [this](ArchiveReader& archive) {
        auto host = archive.ReadStringUpTo(state::kMaxRecordText);
        auto ip = archive.ReadStringUpTo(state::kMaxRecordText);
        // Both strings are read before either is judged. A missing string, unfit host text or an
        // address not in dotted form gives false and adds nothing; pairs appended before it stay
        // in the cache.
        if (!host || !ip || !state::IsRecordText(*host) || !state::IsDottedAddress(*ip))
            return false;
        m_ipCache.push_back(IP_Pair{std::move(*host), std::move(*ip)});
        return true;
    });
}

void MailState::SaveIpCache(const MailLog& log)
{
    LogStateFileFailure(log, kIpCacheFileName, [this] {
        // The count must equal the pairs the callback writes, host before address, because
        // LoadIpCache reads them back in that order.
        SaveStateFile(kIpCacheFileName, 1, m_ipCache.size(), [this](ArchiveWriter& archive) {
            for (const auto& pair : m_ipCache) {
                archive.WriteString(pair.m_strHost);
                archive.WriteString(pair.m_strIp);
            }
        });
    });
}

} // namespace kavrin
