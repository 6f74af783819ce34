// msgids.tmp: the sent-message list, kept for 12 hours.
#include "mail/MailProcessor.h"

#include "mail/state/StateFile.h"

#include <ctime>

namespace {
constexpr const char* kFileName = "msgids.tmp";
constexpr int64_t kKeepMinutes = 720;
} // namespace

void MailProcessor::FreeSentList()
{
    m_sentList.clear();
}

void MailProcessor::LoadSentList()
{
    FreeSentList();
    kavrin::LogStateFileFailure(*this, kFileName, [this] {
        kavrin::LoadStateFile(kFileName, [this](kavrin::ArchiveReader& archive) {
            cMessage_Sent entry;
            entry.m_strMessageId = archive.ReadString();
            entry.m_time = archive.ReadTime();
            entry.m_strRecipient = archive.ReadString();
            m_sentList.push_back(std::move(entry));
        });
    });
}

void MailProcessor::SaveSentList()
{
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    m_sentList.remove_if([now](const cMessage_Sent& entry) { return (now - entry.m_time) / 60 >= kKeepMinutes; });
    kavrin::LogStateFileFailure(*this, kFileName, [this] {
        kavrin::SaveStateFile(kFileName, 1, m_sentList.size(), [this](kavrin::ArchiveWriter& archive) {
            for (const auto& entry : m_sentList) {
                archive.WriteString(entry.m_strMessageId);
                archive.WriteTime(entry.m_time);
                archive.WriteString(entry.m_strRecipient);
            }
        });
    });
}
