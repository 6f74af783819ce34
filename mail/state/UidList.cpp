// msguids.tmp: the keys of messages already downloaded from the mailboxes.
#include "mail/state/MailState.h"

#include "mail/state/StateFile.h"
#include "mail/state/StateRecordCheck.h"

namespace kavrin {

namespace {
constexpr const char* kUidListFileName = "msguids.tmp";
}

void MailState::FreeUidList()
{
    m_uidList.clear();
}

void MailState::LoadUidList(const MailLog& log)
{
    FreeUidList();
    LoadStateFileLogged(log, kUidListFileName, [this](ArchiveReader& archive) {
        auto key = archive.ReadStringUpTo(state::kMaxRecordText);
        const int64_t time = archive.ReadTime();
        if (!key || !state::IsUidKey(*key) || !state::IsRecordTime(time))
            return false;
        m_uidList.emplace_back(std::move(*key), time);
        return true;
    });
}

void MailState::SaveUidList(const MailLog& log)
{
    LogStateFileFailure(log, kUidListFileName, [this] {
        SaveStateFile(kUidListFileName, 1, m_uidList.size(), [this](ArchiveWriter& archive) {
            for (const auto& entry : m_uidList) {
                archive.WriteString(entry.m_strKey);
                archive.WriteTime(entry.m_time);
            }
        });
    });
}

} // namespace kavrin
