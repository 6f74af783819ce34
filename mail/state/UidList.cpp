// msguids.tmp: the keys of messages already downloaded from the mailboxes.
#include "mail/state/MailState.h"

#include "mail/state/StateFile.h"

namespace kavrin {

namespace {
constexpr const char* kFileName = "msguids.tmp";
}

void MailState::FreeUidList()
{
    m_uidList.clear();
}

void MailState::LoadUidList(const MailLog& log)
{
    FreeUidList();
    LogStateFileFailure(log, kFileName, [this] {
        LoadStateFile(kFileName, [this](ArchiveReader& archive) {
            std::string key = archive.ReadString();
            const int64_t time = archive.ReadTime();
            m_uidList.emplace_back(std::move(key), time);
        });
    });
}

void MailState::SaveUidList(const MailLog& log)
{
    LogStateFileFailure(log, kFileName, [this] {
        SaveStateFile(kFileName, 1, m_uidList.size(), [this](ArchiveWriter& archive) {
            for (const auto& entry : m_uidList) {
                archive.WriteString(entry.m_strKey);
                archive.WriteTime(entry.m_time);
            }
        });
    });
}

} // namespace kavrin
