// Messages.tmp, the index of the message queue: loading (with the older
// format converted and stray message files taken in), saving, freeing.
#include "mail/state/MailState.h"

#include "core/FormatResourceMessage.h"
#include "core/ccException.h"
#include "core/datefile/FileHelpers.h"
#include "mail/MailLog.h"
#include "mail/fetch/MessageSwitches.h"
#include "mail/message/HeldMessages.h"
#include "mail/message/MessageFileName.h"
#include "mail/message/MessageLineReader.h"
#include "mail/state/StateFile.h"
#include "platform/registry/RegistryTransaction.h"

#include <unistd.h>

#include <cerrno>
#include <unordered_set>

namespace kavrin {

namespace {

constexpr const char* kFileName = "Messages.tmp";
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
    const bool saved = kavrin::LogStateFileFailure(log, kLogName, [&] {
        kavrin::SaveStateFile(kFileName, kQueueVersion, m_queue.size(), [&](kavrin::ArchiveWriter& archive) {
            for (const auto& message : m_queue) {
                message->Serialize(archive);
                outgoing = outgoing || message->m_nKind == 1;
            }
        });
    });
    if (saved)
        m_bSavedOutgoing = outgoing;
    return saved;
}

bool MailState::ConvertOldQueue(std::vector<std::string>& referencedFiles, const MailLog& log)
{
    std::optional<kavrin::ArchiveReader> archive;
    try {
        archive = kavrin::ArchiveReader::OpenFile(kFileName);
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
                    message->AddText(archive->ReadString());
                const int32_t unusedStrings = kavrin::ReadEntryCount(*archive);
                for (int32_t unused = 0; unused < unusedStrings; ++unused)
                    archive->SkipString();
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

// Reads a stray file as text into the message, one line at a time, the
// last (empty) read included.
void ImportStrayLines(const std::string& strayName, cMessage& message)
{
    auto reader = kavrin::MessageLineReader::Open(strayName);
    if (!reader)
        throw ccException(FormatResourceMessage(TextId::MessageFileOpenFailed, strayName));
    std::string line;
    bool more = true;
    while (more) {
        more = reader->Next(line);
        line += '\n';
        message.AddText(line);
    }
    message.FlushLines();
    // The same Message-ID text as the mailbox session gives a fetched mail:
    // a file left by an interrupted fetch meets the same mail fetched again,
    // and only equal texts let the duplicate suppression see that.
    message.m_strMessageId = kavrin::CleanMessageId(message.m_strMessageId);
}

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
            log.WriteLog("Removed " + name + ", a mail that had not arrived whole; it is fetched again.");
    }
}

} // namespace

void MailState::LoadQueue(const MailLog& log)
{
    m_bQueueLoaded = true;
    // Files that messages already in the queue name are no strays either.
    std::vector<std::string> referencedFiles;
    for (const auto& message : m_queue)
        message->AddFileNameTo(referencedFiles);
    RemoveAbandonedReceives(log);

    if (!ConvertOldQueue(referencedFiles, log)) {
        try {
            auto archive = kavrin::ArchiveReader::OpenFile(kFileName);
            if (archive) {
                const int32_t version = archive->ReadInt();
                if (version != kQueueVersion)
                    throw ccException(std::string(kFileName) + ": unknown format " + std::to_string(version));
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
                    try {
                        (void)message->GetSize();
                        m_queue.push_back(std::move(message));
                    } catch (const ccException& e) {
                        log.WriteLog(FormatResourceMessage(TextId::ErrorCaption) + " " + e.GetReason());
                        log.WriteLog(FormatResourceMessage(TextId::MessageRemovedFromQueue));
                    }
                }
            }
        } catch (const ccException& e) {
            log.WriteLog(FormatResourceMessage(TextId::LoadingMailsFailed));
            log.WriteLog(e.GetReason());
            log.WriteEventWarningIfEnabled(FormatResourceMessage(TextId::LoadingMailsFailed));
        }
    }

    // Message files that no record names: taken in as new messages, except
    // those a receiver still holds.
    try {
        std::vector<std::string> names;
        (void)ListDirectory(names, "*.msg", false);
        const std::unordered_set<std::string> referenced(referencedFiles.begin(), referencedFiles.end());
        for (const auto& name : names) {
            if (referenced.count(name) || kavrin::IsHeldMessageFile(name))
                continue;
            auto message = std::make_unique<cMessage>();
            try {
                ImportStrayLines(name, *message);
                if (::unlink(name.c_str()) != 0 && errno != ENOENT)
                    throw ccException(name + ": cannot be deleted after its import");
            } catch (...) {
                // The stray file stays for the next load; its half-made copy
                // must not become a second stray file.
                message->RemoveFile();
                throw;
            }
            if (message->GetSize() >= kSmallestStrayMessage) {
                m_queue.push_back(std::move(message));
            } else {
                message->RemoveFile();
            }
        }
    } catch (const ccException& e) {
        log.WriteLog(FormatResourceMessage(TextId::LoadingMailsFailed));
        log.WriteLog(e.GetReason());
        log.WriteEventWarningIfEnabled(FormatResourceMessage(TextId::LoadingMailsFailed));
    }
}

} // namespace kavrin
