// msgids.tmp: the sent-message list, kept for 12 hours.
#include "mail/state/MailState.h"

#include "core/FormatResourceMessage.h"
#include "core/ccException.h"
#include "mail/MailLog.h"
#include "mail/state/StateFile.h"
#include "mail/state/StateRecordCheck.h"

#include <ctime>
#include <filesystem>
#include <system_error>

namespace kavrin {

namespace {

constexpr const char* kSentListFileName = "msgids.tmp";
// Compared with whole minutes in SaveSentList; 720 of them are the twelve hours.
constexpr int64_t kKeepMinutes = 720;

// The field order is the file format: LoadSentList reads message id, time and recipient in this
// same order, so both must change together.
void WriteEntry(kavrin::ArchiveWriter& archive, const cMessage_Sent& entry)
{
    archive.WriteString(entry.m_strMessageId);
    archive.WriteTime(entry.m_time);
    archive.WriteString(entry.m_strRecipient);
}

} // namespace

// The extent goes with the entries, since it describes a file that the emptied list no longer
// matches. Without it the next RecordSent writes the file whole instead of appending.
void MailState::FreeSentList()
{
    m_sentList.clear();
    m_sentFile.reset();
}

void MailState::LoadSentList(const MailLog& log)
{
    FreeSentList(); // what the file holds beyond its counted entries is not known here
    kavrin::LoadStateFileLogged(log, kSentListFileName, [this](kavrin::ArchiveReader& archive) {
        // All three fields are read before any is checked, so a rejected entry still leaves the
        // reader at the start of the next one.
        auto messageId = archive.ReadStringUpTo(state::kMaxRecordText);
        const int64_t time = archive.ReadTime();
        auto recipient = archive.ReadStringUpTo(state::kMaxRecordText);
        if (!messageId || !recipient || !state::IsRecordText(*messageId) || !state::IsRecordTime(time)
            || !state::IsRecordText(*recipient))
            return false;
        m_sentList.push_back(cMessage_Sent{std::move(*messageId), time, std::move(*recipient)});
        return true;
    });
}

void MailState::SaveSentList(const MailLog& log)
{
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    // The division drops the remainder: an age of 43199 seconds gives 719 and stays, 43200 gives
    // 720 and goes. An entry dated after now has a negative age and stays.
    m_sentList.remove_if([now](const cMessage_Sent& entry) { return (now - entry.m_time) / 60 >= kKeepMinutes; });
    // Forgotten before the write, so that a failed save leaves no extent and the next RecordSent
    // tries a full save again instead of appending.
    m_sentFile.reset();
    kavrin::LogStateFileFailure(log, kSentListFileName, [this] {
        kavrin::SaveStateFile(kSentListFileName, 1, m_sentList.size(), [this](kavrin::ArchiveWriter& archive) {
            for (const auto& entry : m_sentList)
                WriteEntry(archive, entry);
        });
        std::error_code error;
        const auto size = std::filesystem::file_size(kSentListFileName, error);
        // The file ends with its last entry here, so its size is where the next append starts. If
        // the size can't be had, the extent stays empty and appending is off until a later save.
        if (!error)
            m_sentFile = SentFileExtent{m_sentList.size(), size};
    });
}

void MailState::RecordSent(std::vector<cMessage_Sent> entries, const MailLog& log)
{
    if (entries.empty())
        return;
    // Appending costs the new entries, where writing the file anew costs
    // the whole twelve hours of them for every delivered mail.
    kavrin::ArchiveWriter bytes;
    // The bytes are made before the loop below moves the strings out of the entries.
    if (m_sentFile)
        for (const auto& entry : entries)
            WriteEntry(bytes, entry);
    const std::size_t added = entries.size();
    for (auto& entry : entries)
        m_sentList.push_back(std::move(entry));
    if (m_sentFile) {
        const std::size_t count = m_sentFile->count + added;
        try {
            // The extent changes only once the append has returned. With 3 entries on file and 2
            // added, the new count is 5 and the end moves on by the bytes of those two.
            m_sentFile = SentFileExtent{count, kavrin::AppendStateFileEntries(kSentListFileName, m_sentFile->end, count,
                                                                              bytes.Bytes())};
            m_bSentUnsynced = true;
            return;
        } catch (const ccException& e) {
            log.WriteLog(FormatResourceMessage(TextId::StateFileWrittenAnew, e.GetReason(), kSentListFileName));
        }
    }
    // Reached without a known extent or after a failed append. The new entries are already in
    // m_sentList, so the full save includes them.
    SaveSentList(log);
    m_bSentUnsynced = true; // the new file's folder entry
}

void MailState::SyncSentList(const MailLog& log)
{
    if (!m_bSentUnsynced)
        return;
    // Cleared before the attempt: a failed sync is logged, and the next one waits until RecordSent
    // sets the flag again.
    m_bSentUnsynced = false;
    kavrin::LogStateFileFailure(log, kSentListFileName, [] { kavrin::SyncStateFile(kSentListFileName); });
}

} // namespace kavrin
