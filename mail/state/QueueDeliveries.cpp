// Writing and reading the delivery records behind the queue's records in
// Messages.tmp (see QueueDeliveries.h).
#include "mail/state/QueueDeliveries.h"

#include "core/ccException.h"
#include "mail/message/cMessage.h"
#include "mail/state/StateFile.h"

namespace kavrin {

namespace {

// Opens each entry; anything else where an entry should begin ends them.
constexpr int32_t kEntryMark = 0x4B51444C;
constexpr int32_t kFinished = 1;
constexpr int32_t kWarningMail = 2;

} // namespace

bool HasDeliveryRecord(const cMessage& message)
{
    return !message.m_listSettled.empty() || message.m_bWarningMail;
}

void WriteQueueDelivery(ArchiveWriter& archive, const cMessage& message, bool finished)
{
    archive.WriteInt(kEntryMark);
    archive.WriteString(message.GetFileName());
    archive.WriteInt((finished ? kFinished : 0) | (message.m_bWarningMail ? kWarningMail : 0));
    archive.WriteInt(static_cast<int32_t>(message.m_listSettled.size()));
    for (const auto& address : message.m_listSettled)
        archive.WriteString(address);
}

QueueDeliveries ReadQueueDeliveries(ArchiveReader& archive)
{
    QueueDeliveries deliveries;
    try {
        while (archive.BytesLeft() > 0) {
            if (archive.ReadInt() != kEntryMark)
                break;
            std::string fileName = archive.ReadString();
            const int32_t flags = archive.ReadInt();
            const int32_t count = ReadEntryCount(archive);
            QueueDelivery delivery;
            delivery.finished = (flags & kFinished) != 0;
            delivery.warningMail = (flags & kWarningMail) != 0;
            // No reservation by the stored count: each address is read (and
            // bounded by the bytes left) before it takes memory.
            for (int32_t i = 0; i < count; ++i)
                delivery.settled.push_back(archive.ReadString());
            deliveries[std::move(fileName)] = std::move(delivery);
        }
    } catch (const ccException&) {
        // Cut short by a crash while it was added: it was never synced, so
        // nothing relied on it; the entries before it hold.
    }
    return deliveries;
}

} // namespace kavrin
