// ipcache.tmp: the host-name cache across service starts.
#include "mail/MailProcessor.h"

#include "core/FormatResourceMessage.h"
#include "core/ccException.h"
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
    try {
        auto archive = kavrin::ArchiveReader::OpenFile(kFileName);
        if (!archive)
            return;
        (void)archive->ReadInt(); // version, not looked at
        const int32_t count = kavrin::ReadEntryCount(*archive);
        for (int32_t i = 0; i < count; ++i) {
            IP_Pair pair;
            pair.m_strHost = archive->ReadString();
            pair.m_strIp = archive->ReadString();
            m_ipCache.push_back(std::move(pair));
        }
    } catch (const ccException& e) {
        WriteLog(FormatResourceMessage(78, kFileName));
        WriteLog(e.GetReason());
    } catch (const std::exception& e) {
        WriteLog(FormatResourceMessage(78, kFileName));
        WriteLog(e.what());
    }
}

void MailProcessor::SaveIpCache()
{
    try {
        kavrin::SaveStateFile(kFileName, 1, m_ipCache.size(), [this](kavrin::ArchiveWriter& archive) {
            for (const auto& pair : m_ipCache) {
                archive.WriteString(pair.m_strHost);
                archive.WriteString(pair.m_strIp);
            }
        });
    } catch (const ccException& e) {
        WriteLog(FormatResourceMessage(78, kFileName));
        WriteLog(e.GetReason());
    } catch (const std::exception& e) {
        WriteLog(FormatResourceMessage(78, kFileName));
        WriteLog(e.what());
    }
}
