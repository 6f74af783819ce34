// cMessage's queue record in Messages.tmp.
#include "mail/message/cMessage.h"

#include "core/archive/ArchiveReader.h"
#include "core/archive/ArchiveWriter.h"
#include "core/ccException.h"
#include "mail/message/MessageFileName.h"

void cMessage::Serialize(kavrin::ArchiveWriter& ar) const
{
    ar.WriteInt(kRecordFormat);
    ar.WriteInt(m_nKind);
    ar.WriteString(m_strExtra);
    ar.WriteFlag(m_bDistribute);
    ar.WriteString(m_strForwardTo);
    ar.WriteString(m_strMessageId);
    ar.WriteString(m_strRecipients);
    ar.WriteString(m_strFrom);
    ar.WriteString(m_strSubject);
    ar.WriteString(m_strAttachmentNames);
    ar.WriteFlag(m_bDelete);
    ar.WriteString(m_strFileName);
    ar.WriteString(m_strEnvelopeFrom);
    ar.WriteInt(static_cast<int32_t>(m_listRecipients.size()));
    for (const auto& recipient : m_listRecipients)
        ar.WriteString(recipient);
    ar.WriteInt(m_nAttempts);
    ar.WriteString(m_strLastError);
    ar.WriteFlag(m_bRerouteUnknown);
    ar.WriteString(m_strRerouteTo);
    ar.WriteFlag(m_bAlertMail);
    ar.WriteString(m_bAlertMail ? m_strVirusName : std::string());
    ar.WriteString(m_bAlertMail ? m_strAlertFileStamp : std::string());
}

void cMessage::Serialize(kavrin::ArchiveReader& ar, std::vector<std::string>& referencedFiles)
{
    const int32_t format = ar.ReadInt();
    m_nKind = ar.ReadInt();
    m_strExtra = ar.ReadString();
    m_bDistribute = ar.ReadFlag();
    m_strForwardTo = ar.ReadString();
    m_strMessageId = ar.ReadString();
    m_strRecipients = ar.ReadString();
    m_strFrom = ar.ReadString();
    m_strSubject = ar.ReadString();
    m_strAttachmentNames = ar.ReadString();
    m_bDelete = ar.ReadFlag();
    m_strFileName = ar.ReadString();
    // The stored name is this message's existing file; one that is not a
    // plain ".msg" name is refused by every file operation (and so left out
    // of the queue by the loader).
    m_bFileOwned = true;
    m_bFileRemoved = false;
    m_bWrittenStored = false;
    if (kavrin::IsMessageFileName(m_strFileName))
        referencedFiles.push_back(m_strFileName);
    m_strEnvelopeFrom = ar.ReadString();

    const int32_t count = format > 1 ? ar.ReadInt() : 1;
    if (count < 0)
        throw ccException(ar.Name() + ": negative recipient count");
    m_listRecipients.clear();
    // No reservation by the stored count: each entry is read (and bounded
    // by the bytes left) before it takes memory.
    for (int32_t i = 0; i < count; ++i)
        m_listRecipients.push_back(ar.ReadString());

    m_nAttempts = 0;
    m_strLastError.clear();
    if (format > 2) {
        m_nAttempts = ar.ReadInt();
        m_strLastError = ar.ReadString();
    }
    m_bRerouteUnknown = false;
    m_strRerouteTo.clear();
    if (format >= 4) {
        m_bRerouteUnknown = ar.ReadFlag();
        m_strRerouteTo = ar.ReadString();
    }
    m_bAlertMail = false;
    m_strAlertFileStamp.clear();
    if (format >= 5) {
        m_bAlertMail = ar.ReadFlag();
        std::string virusName = ar.ReadString();
        std::string stamp = ar.ReadString();
        if (m_bAlertMail) {
            m_strVirusName = std::move(virusName);
            m_strAlertFileStamp = std::move(stamp);
        }
    }
}
