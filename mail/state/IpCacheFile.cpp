// ipcache.tmp: the host-name cache across service starts.
#include "mail/state/MailState.h"

#include "mail/state/StateFile.h"

namespace kavrin {

namespace {
constexpr const char* kFileName = "ipcache.tmp";
}

void MailState::FreeIpCache()
{
    m_ipCache.clear();
}

void MailState::LoadIpCache(const MailLog& log)
{
    FreeIpCache();
    LogStateFileFailure(log, kFileName, [this] {
        LoadStateFile(kFileName, [this](ArchiveReader& archive) {
            IP_Pair pair;
            pair.m_strHost = archive.ReadString();
            pair.m_strIp = archive.ReadString();
            m_ipCache.push_back(std::move(pair));
        });
    });
}

void MailState::SaveIpCache(const MailLog& log)
{
    LogStateFileFailure(log, kFileName, [this] {
        SaveStateFile(kFileName, 1, m_ipCache.size(), [this](ArchiveWriter& archive) {
            for (const auto& pair : m_ipCache) {
                archive.WriteString(pair.m_strHost);
                archive.WriteString(pair.m_strIp);
            }
        });
    });
}

} // namespace kavrin
