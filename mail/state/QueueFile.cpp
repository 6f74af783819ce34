// Messages.tmp, the index of the message queue: loading (with the older
// format converted and stray message files taken in), saving, freeing.
#include "mail/state/MailState.h"

#include "core/FormatResourceMessage.h"
#include "core/ccException.h"
#include "core/datefile/FileHelpers.h"
#include "mail/MailLog.h"
#include "mail/fetch/MessageSwitches.h"
#include "mail/message/HeldMessages.h"
#include "mail/message/MailLines.h"
#include "mail/message/MessageFileName.h"
#include "mail/state/QueueDeliveries.h"
#include "mail/state/StateFile.h"
#include "platform/registry/RegistryTransaction.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include <unordered_set>

namespace kavrin {

namespace {

constexpr const char* kQueueFileName = "Messages.tmp";
constexpr const char* kLogName = "messages.tmp";
constexpr int32_t kQueueVersion = 4;
constexpr int32_t kOldQueueVersion = 2;
// A message made from a stray file that is no bigger is dropped.
constexpr int64_t kSmallestStrayMessage = 10;

// The counter writes of many constructions, kept even when the load stops
// on damage.
struct CounterWrites {
    kavrin::RegistryTransaction transaction;
    ~CounterWrites() { (void)transaction.Commit(); }
};

} // namespace

void MailState::FreeQueue()
{
    m_queue.clear();
    m_bQueueLoaded = false;
}

bool MailState::SaveQueue(const MailLog& log)
{
    bool outgoing = false;
    m_queueFileEnd.reset();
    const bool saved = kavrin::LogStateFileFailure(log, kLogName, [&] {
        kavrin::SaveStateFile(kQueueFileName, kQueueVersion, m_queue.size(), [&](kavrin::ArchiveWriter& archive) {
            for (const auto& message : m_queue) {
                message->Serialize(archive);
                outgoing = outgoing || message->m_nKind == 1;
            }
            // Behind the records, where a reader of the records alone
            // never looks: what Exchange already has of them.
            for (const auto& message : m_queue)
                if (kavrin::HasDeliveryRecord(*message))
                    kavrin::WriteQueueDelivery(archive, *message, false);
        });
    });
    if (saved) {
        m_bSavedOutgoing = outgoing;
        for (const auto& message : m_queue)
            message->m_bRecordSaved = true;
        std::error_code ec;
        if (const auto size = std::filesystem::file_size(kQueueFileName, ec); !ec)
            m_queueFileEnd = size;
    }
    return saved;
}

bool MailState::RecordDelivery(const cMessage& message, bool finished, const MailLog& log)
{
    return RecordDeliveries({&message}, finished, log);
}

bool MailState::RecordDeliveries(const std::vector<const cMessage*>& messages, bool finished, const MailLog& log)
{
    const bool inFile = std::all_of(messages.begin(), messages.end(),
                                    [](const cMessage* message) { return message->m_bRecordSaved; });
    if (!inFile || !m_queueFileEnd) {
        // The file does not hold every record (a message new since the last
        // save), or where it ends is not known: the whole queue, with these
        // records and what they settled.
        if (!SaveQueue(log))
            return false;
        if (!finished || !m_queueFileEnd)
            return kavrin::LogStateFileFailure(log, kLogName, [&] { kavrin::SyncStateFile(kQueueFileName); });
    }
    kavrin::ArchiveWriter entries;
    for (const cMessage* message : messages)
        kavrin::WriteQueueDelivery(entries, *message, finished);
    const bool added = kavrin::LogStateFileFailure(log, kLogName, [&] {
        m_queueFileEnd = kavrin::WriteStateFileTail(kQueueFileName, *m_queueFileEnd, entries.Bytes());
        kavrin::SyncStateFile(kQueueFileName);
    });
    if (!added)
        m_queueFileEnd.reset();
    return added;
}

bool MailState::ConvertOldQueue(std::vector<std::string>& referencedFiles, const MailLog& log)
{
    std::optional<kavrin::ArchiveReader> archive;
    try {
        archive = kavrin::ArchiveReader::OpenFile(kQueueFileName);
        if (!archive || archive->ReadInt() != kOldQueueVersion)
            return false;
    } catch (const ccException&) {
        // Not an older queue file; the reader of the current format reports it.
        return false;
    }
    log.WriteLog(FormatResourceMessage(TextId::ConvertingOldMessagesTmp));
    try {
        const int32_t count = kavrin::ReadEntryCount(*archive);
        for (int32_t i = 0; i < count; ++i) {
            auto message = std::make_unique<cMessage>();
            try {
                for (int unused = 0; unused < 7; ++unused)
                    archive->SkipString();
                message->m_bDistribute = archive->ReadFlag();
                message->m_strForwardTo = archive->ReadString();
                const int32_t lines = kavrin::ReadEntryCount(*archive);
                for (int32_t line = 0; line < lines; ++line)
                    // Stored lines, as the message file would hold them.
                    message->AddText(kavrin::mail_lines::MailTextOf(archive->ReadString()));
                const int32_t unusedStrings = kavrin::ReadEntryCount(*archive);
                for (int32_t unused = 0; unused < unusedStrings; ++unused)
                    archive->SkipString();
                // A mail without lines gets its empty file, as every empty
                // mail does: a queued message without one would be dropped
                // by the next load.
                if (lines == 0)
                    message->ClearContent();
                else
                    message->FlushLines();
            } catch (...) {
                // An entry cut short holds a truncated mail: its lines must
                // neither be delivered nor come back as a stray file.
                message->RemoveFile();
                throw;
            }
            message->AddFileNameTo(referencedFiles);
            m_queue.push_back(std::move(message));
        }
    } catch (const ccException& e) {
        log.WriteLog(FormatResourceMessage(TextId::LoadingMailsFailed));
        log.WriteLog(e.GetReason());
        log.WriteEventWarningIfEnabled(FormatResourceMessage(TextId::LoadingMailsFailed));
    }
    archive.reset();
    SaveQueue(log);
    return true;
}

namespace {

// How often a long import of stray files puts what it took in on disk: a
// kill then costs at most this much work, never the files already in.
constexpr auto kStraySaveInterval = std::chrono::milliseconds(250);

} // namespace

namespace {

// Files of mails that were still arriving when the service was stopped or
// killed: never complete, so they go; the server still holds each mail,
// which was not recorded as fetched, and the next session fetches it again.
// A mail that is arriving right now (the relay listener's) keeps its file.
void RemoveAbandonedReceives(const MailLog& log)
{
    std::vector<std::string> names;
    (void)ListDirectory(names, std::string("*.msg") + std::string(kavrin::kReceivingSuffix), false);
    for (const auto& name : names) {
        if (!kavrin::IsReceivingFileName(name) || kavrin::IsHeldMessageFile(name))
            continue;
        if (::unlink(name.c_str()) == 0)
            log.WriteLog(FormatResourceMessage(TextId::PartialMailRemoved, name));
    }
}

// Gives the loaded records what the delivery recorded behind them. A
// finished message leaves the queue, and its file goes should a kill have
// come between the record and the file's removal: Exchange has it.
void ApplyDeliveries(const kavrin::QueueDeliveries& deliveries, std::vector<std::unique_ptr<cMessage>>& loaded)
{
    if (deliveries.empty())
        return;
    for (auto& message : loaded) {
        const auto it = deliveries.find(message->GetFileName());
        if (it == deliveries.end())
            continue;
        if (it->second.finished) {
            message->RemoveFile();
            message.reset();
            continue;
        }
        message->m_listSettled = it->second.settled;
        message->m_bWarningMail = it->second.warningMail;
    }
}

} // namespace

void MailState::LoadQueue(const MailLog& log, const std::function<bool()>& stop)
{
    m_bQueueLoaded = true;
    // Files that messages already in the queue name are no strays either.
    std::vector<std::string> referencedFiles;
    for (const auto& message : m_queue)
        message->AddFileNameTo(referencedFiles);
    RemoveAbandonedReceives(log);

    m_queueFileEnd.reset();
    if (!ConvertOldQueue(referencedFiles, log)) {
        std::vector<std::unique_ptr<cMessage>> loaded;
        try {
            auto archive = kavrin::ArchiveReader::OpenFile(kQueueFileName);
            if (archive) {
                const int32_t version = archive->ReadInt();
                if (version != kQueueVersion)
                    throw ccException(FormatResourceMessage(TextId::QueueFileUnknownFormat, kQueueFileName, version));
                const int32_t count = kavrin::ReadEntryCount(*archive);
                if (count != 0)
                    log.WriteLog(FormatResourceMessage(TextId::LoadingQueuedMessages, count));
                // Every message constructed here takes a number; one registry
                // transaction makes that a single write of the counter. Nothing
                // in this loop pauses, so the registry is not held for long.
                const CounterWrites numbering;
                for (int32_t i = 0; i < count; ++i) {
                    auto message = std::make_unique<cMessage>();
                    // A record cut short names no file: its file, if any, must
                    // be taken in as a stray below rather than be forgotten.
                    std::vector<std::string> recordFiles;
                    message->Serialize(*archive, recordFiles);
                    referencedFiles.insert(referencedFiles.end(), recordFiles.begin(), recordFiles.end());
                    loaded.push_back(std::move(message));
                }
                ApplyDeliveries(kavrin::ReadQueueDeliveries(*archive), loaded);
            }
        } catch (const ccException& e) {
            log.WriteLog(FormatResourceMessage(TextId::LoadingMailsFailed));
            log.WriteLog(e.GetReason());
            log.WriteEventWarningIfEnabled(FormatResourceMessage(TextId::LoadingMailsFailed));
        }
        for (auto& message : loaded) {
            if (!message)
                continue; // finished: its file went
            try {
                (void)message->GetSize();
                m_queue.push_back(std::move(message));
            } catch (const ccException& e) {
                log.WriteLog(FormatResourceMessage(TextId::ErrorCaption) + " " + e.GetReason());
                log.WriteLog(FormatResourceMessage(TextId::MessageRemovedFromQueue));
            }
        }
    }

    // Message files that no record names: taken in as new messages, except
    // those a receiver still holds. Each is renamed to a new name and
    // parsed, never copied, so its bytes stay as they are and taking it in
    // again after a kill makes no second copy. The queue is saved now and
    // then, so a kill does not undo the progress made; a stop request ends
    // the import, and the rest waits for the next load.
    try {
        std::vector<std::string> names;
        (void)ListDirectory(names, "*.msg", false);
        const std::unordered_set<std::string> referenced(referencedFiles.begin(), referencedFiles.end());
        auto lastSave = std::chrono::steady_clock::now();
        for (const auto& name : names) {
            if (referenced.count(name) || kavrin::IsHeldMessageFile(name))
                continue;
            std::error_code ec;
            if (const auto size = std::filesystem::file_size(name, ec); !ec && size < kSmallestStrayMessage) {
                ::unlink(name.c_str()); // nothing a mail could be made of
                continue;
            }
            auto message = std::make_unique<cMessage>();
            if (!message->TakeOverFile(name, stop)) {
                log.WriteLog(FormatResourceMessage(TextId::StrayFilesNotTakenIn, name));
                break;
            }
            // The same Message-ID text as the mailbox session gives a fetched
            // mail: a file left by an interrupted fetch meets the same mail
            // fetched again, and only equal texts let the duplicate
            // suppression see that.
            kavrin::CleanMessageId(message->m_strMessageId);
            m_queue.push_back(std::move(message));
            if (const auto now = std::chrono::steady_clock::now(); now - lastSave >= kStraySaveInterval) {
                SaveQueue(log);
                lastSave = now;
            }
        }
    } catch (const ccException& e) {
        log.WriteLog(FormatResourceMessage(TextId::LoadingMailsFailed));
        log.WriteLog(e.GetReason());
        log.WriteEventWarningIfEnabled(FormatResourceMessage(TextId::LoadingMailsFailed));
    }
}

} // namespace kavrin
