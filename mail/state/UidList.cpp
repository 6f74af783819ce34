// msguids.tmp: the keys of messages already downloaded from the mailboxes.
#include "mail/MailProcessor.h"

#include "core/FormatResourceMessage.h"
#include "core/ccException.h"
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
    try {
        auto archive = kavrin::ArchiveReader::OpenFile(kFileName);
        if (!archive)
            return;
        (void)archive->ReadInt(); // version, not looked at
        const int32_t count = kavrin::ReadEntryCount(*archive);
        for (int32_t i = 0; i < count; ++i) {
            std::string key = archive->ReadString();
            const int64_t time = archive->ReadTime();
            m_uidList.emplace_back(std::move(key), time);
        }
    } catch (const ccException& e) {
        WriteLog(FormatResourceMessage(78, kFileName));
        WriteLog(e.GetReason());
    } catch (const std::exception& e) {
        WriteLog(FormatResourceMessage(78, kFileName));
        WriteLog(e.what());
    }
}

void MailProcessor::SaveUidList()
{
    try {
        kavrin::SaveStateFile(kFileName, 1, m_uidList.size(), [this](kavrin::ArchiveWriter& archive) {
            for (const auto& entry : m_uidList) {
                archive.WriteString(entry.m_strKey);
                archive.WriteTime(entry.m_time);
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
