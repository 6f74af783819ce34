// cMessage: construction, copy, and the life of the message file.
#include "mail/message/cMessage.h"

#include "core/FormatResourceMessage.h"
#include "core/archive/FileIo.h"
#include "core/archive/UniqueFd.h"
#include "core/ccException.h"
#include "mail/message/MessageLocks.h"
#include "mail/message/MessageLog.h"
#include "mail/message/MessageNumbering.h"
#include "mail/message/MessageFileName.h"
#include "mail/message/MessageLineReader.h"
#include "platform/files/RenameNoReplace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace {
// Fresh names to try when a file of the new name appears between naming
// and the first write (another program writing into the folder).
constexpr int kMaxNameCollisions = 100;
} // namespace

cMessage::cMessage()
{
    m_bEnableHeader.fill(true);
    AssignNewFileName();
}

cMessage::cMessage(const cMessage& source) : MessageFacts()
{
    m_bEnableHeader.fill(true);
    CopyFrom(source);
}

cMessage::~cMessage()
{
    if (m_bFileRemoved)
        return;
    try {
        FlushLines();
    } catch (const ccException& e) {
        kavrin::ReportMessageError(FormatResourceMessage(TextId::PendingLinesNotWritten, m_strFileName) + e.GetReason());
    } catch (const std::exception& e) {
        kavrin::ReportMessageError(FormatResourceMessage(TextId::PendingLinesNotWritten, m_strFileName) + e.what());
    } catch (...) {
        kavrin::ReportMessageError(FormatResourceMessage(TextId::PendingLinesNotWritten, m_strFileName) + "Unknown Error");
    }
}

void cMessage::AssignNewFileName()
{
    // Sized to the name, where appending to the number doubled its room:
    // a queue holds thousands of them.
    const std::string number = kavrin::TakeMessageNumber(true);
    std::string name;
    name.reserve(number.size() + 4);
    m_strFileName = std::move(name.append(number).append(".msg"));
    m_bFileOwned = false;
    m_bFileRemoved = false;
}

const std::string& cMessage::CheckedFileName() const
{
    if (!kavrin::IsMessageFileName(m_strFileName))
        throw ccException(FormatResourceMessage(TextId::MessageFileOpenFailed, m_strFileName));
    return m_strFileName;
}

std::string cMessage::WrittenFileName() const
{
    return m_bReceiving ? m_strFileName + std::string(kavrin::kReceivingSuffix) : m_strFileName;
}

kavrin::UniqueFd cMessage::OpenForAppend(bool truncate)
{
    // A message file lies in the program folder: a link in its place is not
    // written through.
    const int flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (truncate ? O_TRUNC : 0);
    if (m_bFileOwned) {
        (void)CheckedFileName();
        const std::string name = WrittenFileName();
        kavrin::UniqueFd fd(::open(name.c_str(), flags, 0666));
        if (!fd)
            throw ccException(kavrin::FileErrorText(name, errno));
        return fd;
    }
    for (int attempt = 0;; ++attempt) {
        (void)CheckedFileName();
        const std::string name = WrittenFileName();
        kavrin::UniqueFd fd(::open(name.c_str(), flags | O_EXCL, 0666));
        if (fd) {
            m_bFileOwned = true;
            m_bFileRemoved = false;
            return fd;
        }
        if (errno != EEXIST || attempt >= kMaxNameCollisions)
            throw ccException(kavrin::FileErrorText(name, errno));
        // Someone else's file: never append to it, take the next name.
        AssignNewFileName();
    }
}

void cMessage::CopyFrom(const cMessage& source)
{
    m_strExtra = source.m_strExtra;
    m_nKind = source.m_nKind;
    m_bDistribute = source.m_bDistribute;
    m_strForwardTo = source.m_strForwardTo;
    m_strMessageId = source.m_strMessageId;
    m_strRecipients = source.m_strRecipients;
    m_strFrom = source.m_strFrom;
    m_strSubject = source.m_strSubject;
    m_strAttachmentNames = source.m_strAttachmentNames;
    m_bDelete = source.m_bDelete;
    m_bEnableReceivedFor = source.m_bEnableReceivedFor;
    m_bCheckDeliveredTo = source.m_bCheckDeliveredTo;
    m_bEnableHeader = source.m_bEnableHeader;
    m_bInTransfer = source.m_bInTransfer;
    m_bSent = source.m_bSent;

    AssignNewFileName();
    // The copy's file: created exclusively under the new name, so it can
    // never overwrite another message's file. A failed copy leaves no file.
    if (kavrin::IsMessageFileName(source.m_strFileName)) {
        kavrin::UniqueFd in(::open(source.m_strFileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (in) {
            try {
                kavrin::UniqueFd out = OpenForAppend(false);
                std::string buffer(1 << 16, '\0');
                for (;;) {
                    const std::size_t n = kavrin::ReadSome(in.Get(), buffer.data(), buffer.size(), source.m_strFileName);
                    if (n == 0)
                        break;
                    kavrin::WriteAll(out.Get(), std::string_view(buffer.data(), n), m_strFileName);
                }
                if (!out.Close())
                    throw ccException(kavrin::FileErrorText(m_strFileName, errno));
            } catch (const ccException& e) {
                kavrin::ReportMessageError(FormatResourceMessage(TextId::MessageCopyFailed, source.m_strFileName, e.GetReason()));
                if (m_bFileOwned)
                    ::unlink(m_strFileName.c_str());
                m_bFileOwned = false;
            }
        }
    }

    m_strEnvelopeFrom = source.m_strEnvelopeFrom;
    m_listRecipients = source.m_listRecipients;
    m_strLastError = source.m_strLastError;
    m_nAttempts = source.m_nAttempts;
    m_listReceivedIps.clear();
    if (source.m_intake) {
        kavrin::LineIntake& intake = Intake();
        intake.pending = source.m_intake->pending;
        // Counted, unlike the design's copy, so that the batch limit holds.
        intake.pendingBytes = source.m_intake->pendingBytes;
        // Lines added to the copy go on where the source's header parser stood.
        intake.parser = source.m_intake->parser.AtSamePosition();
        intake.lineOpen = source.m_intake->lineOpen;
        intake.openLineVerdict = source.m_intake->openLineVerdict;
    } else {
        // A parked parser's copy is in a plain body too, without its marks.
        m_intake.reset();
        m_bParked = source.m_bParked;
        m_bParkedMultipart = false;
    }
    m_strVirusName = source.m_strVirusName;
    m_bSpam = source.m_bSpam;
    m_bInfected = source.m_bInfected;
    m_bHeldBack = source.m_bHeldBack;
    m_bRerouteUnknown = source.m_bRerouteUnknown;
    m_strRerouteTo = source.m_strRerouteTo;
    m_bFilterStart = source.m_bFilterStart;
    m_strFilterStart = source.m_strFilterStart;
    m_bFilterEnd = source.m_bFilterEnd;
    m_strFilterEnd = source.m_strFilterEnd;
    m_bRemoveReadReceipts = source.m_bRemoveReadReceipts;
    m_bRemoveSensitivity = source.m_bRemoveSensitivity;
}

void cMessage::BeginReceiving()
{
    m_bReceiving = true;
    // The first write creates the file exclusively: nothing but the batch
    // gets into it.
    m_bWrittenStored = !m_bFileOwned;
}

void cMessage::CompleteReceiving()
{
    FlushLines();
    if (!m_bReceiving)
        return;
    if (m_bFileOwned)
        RenameIntoPlace(WrittenFileName());
    m_bReceiving = false;
    ParkIntake();
}

void cMessage::RenameIntoPlace(const std::string& fileName)
{
    for (int attempt = 0;; ++attempt) {
        const int error = kavrin::RenameNoReplace(fileName, CheckedFileName());
        if (error == 0)
            break;
        if (error != EEXIST || attempt >= kMaxNameCollisions)
            throw ccException(kavrin::FileErrorText(fileName, error));
        // Someone else's file has this name: never replace it.
        AssignNewFileName();
    }
    m_bFileOwned = true;
    m_bFileRemoved = false;
}

bool cMessage::TakeOverFile(const std::string& fileName, const std::function<bool()>& stop)
{
    // Lines between two looks at `stop`: a look costs next to nothing, a
    // file of gigabytes must not keep a stop request waiting.
    constexpr int kLinesPerLook = 4096;
    auto reader = kavrin::MessageLineReader::OpenOrThrow(fileName);
    ResetParsedMembers();
    m_bWrittenStored = false;
    std::string line;
    for (int lines = 0; reader.Next(line); ++lines) {
        if (lines % kLinesPerLook == 0 && stop && stop())
            return false;
        (void)ParseLineContent(line);
    }
    RenameIntoPlace(fileName);
    ParkIntake();
    return true;
}

void cMessage::RemoveFile()
{
    // Pending lines belong to the removed file: writing them later would
    // bring a dropped mail back as a stray file.
    if (m_intake) {
        m_intake->pending.clear();
        m_intake->pendingBytes = 0;
    }
    // While receiving, the ".msg" name is not this message's file yet.
    if (kavrin::IsMessageFileName(m_strFileName))
        ::unlink(WrittenFileName().c_str());
    m_bFileRemoved = true;
    m_bFileOwned = false;
}

bool cMessage::IsFileMissing() const
{
    if (!kavrin::IsMessageFileName(m_strFileName))
        return true;
    // Readable by this process, as an open for reading would find it.
    return ::faccessat(AT_FDCWD, m_strFileName.c_str(), R_OK, AT_EACCESS) != 0;
}

void cMessage::ResetParsedMembers()
{
    m_strMessageId.clear();
    m_strRecipients.clear();
    m_strFrom.clear();
    m_strSubject.clear();
    m_strAttachmentNames.clear();
    m_strTo.clear();
    if (m_intake) {
        m_intake->parser = {};
        m_intake->lineOpen = false;
    }
    m_bParked = false;
    m_listReceivedIps.clear();
}

void cMessage::ClearContent()
{
    std::lock_guard<std::recursive_mutex> lock(kavrin::MessageFileLock());
    FlushLines();
    kavrin::UniqueFd fd = OpenForAppend(true);
    // An empty file, which others may fill (a test, a tool).
    m_bWrittenStored = false;
    if (!fd.Close())
        throw ccException(kavrin::FileErrorText(m_strFileName, errno));
    ResetParsedMembers();
}

void cMessage::RedirectTo(const std::string& target)
{
    m_strForwardTo = target;
    m_bDistribute = false;
    m_listRecipients.assign(1, target);
}

std::unique_ptr<MessageFacts> cMessage::MakeCopyFor(const std::string& target)
{
    auto copy = std::make_unique<cMessage>(*this);
    copy->m_strForwardTo = target;
    copy->m_strRecipients = target;
    copy->m_bDistribute = false;
    copy->m_listRecipients.assign(1, target);
    return copy;
}
