// msguids.tmp: the keys of messages already downloaded from the mailboxes.
#include "mail/MailProcessor.h"

#include "mail/state/StateFile.h"

namespace {
constexpr const char* kFileName = "msguids.tmp";
}

void MailProcessor::FreeUidList()
{
    m_uidList.clear();
}

void MailProcessor::LoadUidList()
{
    FreeUidList();
    kavrin::LogStateFileFailure(*this, kFileName, [this] {
        kavrin::LoadStateFile(kFileName, [this](kavrin::ArchiveReader& archive) {
            std::string key = archive.ReadString();
            const int64_t time = archive.ReadTime();
            m_uidList.emplace_back(std::move(key), time);
        });
    });
}

void MailProcessor::SaveUidList()
{
    kavrin::LogStateFileFailure(*this, kFileName, [this] {
        kavrin::SaveStateFile(kFileName, 1, m_uidList.size(), [this](kavrin::ArchiveWriter& archive) {
            for (const auto& entry : m_uidList) {
                archive.WriteString(entry.m_strKey);
                archive.WriteTime(entry.m_time);
            }
        });
    });
}
