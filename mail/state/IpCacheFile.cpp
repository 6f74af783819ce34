// ipcache.tmp: the host-name cache across service starts.
#include "mail/MailProcessor.h"

#include "mail/state/StateFile.h"

namespace {
constexpr const char* kFileName = "ipcache.tmp";
}

void MailProcessor::FreeIpCache()
{
    m_ipCache.clear();
}

void MailProcessor::LoadIpCache()
{
    FreeIpCache();
    kavrin::LogStateFileFailure(*this, kFileName, [this] {
        kavrin::LoadStateFile(kFileName, [this](kavrin::ArchiveReader& archive) {
            IP_Pair pair;
            pair.m_strHost = archive.ReadString();
            pair.m_strIp = archive.ReadString();
            m_ipCache.push_back(std::move(pair));
        });
    });
}

void MailProcessor::SaveIpCache()
{
    kavrin::LogStateFileFailure(*this, kFileName, [this] {
        kavrin::SaveStateFile(kFileName, 1, m_ipCache.size(), [this](kavrin::ArchiveWriter& archive) {
            for (const auto& pair : m_ipCache) {
                archive.WriteString(pair.m_strHost);
                archive.WriteString(pair.m_strIp);
            }
        });
    });
}
