// msguids.tmp: the keys of messages already downloaded from the mailboxes.
// Version 1 held a key and a download time per entry; version 2 adds what
// the sessions learned of the message (listed size, the days its account
// keeps it, failed sessions, deleted at a QUIT). A fetch records its entry
// at once by appending it; a later record of a key replaces an earlier one
// when the file is read, and every full save writes each key once.
#include "mail/state/MailState.h"

#include "core/FormatResourceMessage.h"
#include "core/ccException.h"
#include "mail/MailLog.h"
#include "mail/state/StateFile.h"
#include "mail/state/StateRecordCheck.h"

#include <algorithm>

namespace kavrin {

namespace {

constexpr const char* kUidListFileName = "msguids.tmp";
constexpr int32_t kUidListVersion = 2;
constexpr int32_t kDeletedAtQuitFlag = 1;

void WriteEntry(ArchiveWriter& archive, const DownloadedUidList::Entry& entry)
{
    archive.WriteString(entry.m_strKey);
    archive.WriteTime(entry.m_time);
    archive.WriteInt(entry.m_nSize);
    archive.WriteInt(entry.m_nKeepDays);
    archive.WriteInt(entry.m_nFailures);
    archive.WriteInt(entry.m_bDeletedAtQuit ? kDeletedAtQuitFlag : 0);
}

} // namespace

void MailState::FreeUidList()
{
    m_uidList.clear();
    m_uidFile.reset();
}

void MailState::LoadUidList(const MailLog& log)
{
    FreeUidList();
    const auto extent =
        LoadVersionedStateFileLogged(log, kUidListFileName, [this](ArchiveReader& archive, int32_t version) {
            auto key = archive.ReadStringUpTo(state::kMaxRecordText);
            const int64_t time = archive.ReadTime();
            int32_t size = -1;
            int32_t keepDays = 0;
            int32_t failures = 0;
            int32_t flags = 0;
            if (version >= kUidListVersion) {
                size = archive.ReadInt();
                keepDays = archive.ReadInt();
                failures = archive.ReadInt();
                flags = archive.ReadInt();
            }
            if (!key || !state::IsUidKey(*key) || !state::IsRecordTime(time) || keepDays < 0 || failures < 0)
                return false;
            const DownloadedUidList::Entry entry = m_uidList.At(m_uidList.Renew(*key, time));
            entry.m_nSize = size < 0 ? -1 : size;
            entry.m_nKeepDays = static_cast<uint16_t>(std::min<int32_t>(keepDays, UINT16_MAX));
            entry.m_nFailures = static_cast<uint8_t>(std::min<int32_t>(failures, UINT8_MAX));
            entry.m_bDeletedAtQuit = (flags & kDeletedAtQuitFlag) != 0;
            return true;
        });
    // Records go on behind what was read, in a file of this version only.
    if (extent && extent->version == kUidListVersion)
        m_uidFile = SentFileExtent{extent->count, extent->end};
}

void MailState::SaveUidList(const MailLog& log)
{
    m_uidFile.reset();
    LogStateFileFailure(log, kUidListFileName, [this] {
        SaveStateFile(kUidListFileName, kUidListVersion, m_uidList.size(), [this](ArchiveWriter& archive) {
            for (const auto& entry : m_uidList)
                WriteEntry(archive, entry);
        });
        if (const auto size = SavedStateFileSize(kUidListFileName))
            m_uidFile = SentFileExtent{m_uidList.size(), *size};
    });
}

void MailState::RecordUid(std::size_t at, const MailLog& log)
{
    if (m_uidFile) {
        ArchiveWriter bytes;
        WriteEntry(bytes, m_uidList.At(at));
        const std::size_t count = m_uidFile->count + 1;
        try {
            m_uidFile = SentFileExtent{count, AppendStateFileEntries(kUidListFileName, m_uidFile->end, count,
                                                                     bytes.Bytes())};
            return;
        } catch (const ccException& e) {
            log.WriteLog(FormatResourceMessage(TextId::StateFileWrittenAnew, e.GetReason(), kUidListFileName));
        }
    }
    SaveUidList(log);
}

} // namespace kavrin
