// The delivery records of Messages.tmp: what Exchange already has of each
// queued message. They follow the queue's records in the same file, one
// entry per message that has any (the message's file name, whether it is
// finished, whether it is a warning of the delivery's own, and the
// recipients settled so far), so the record of a message and what was done
// with it live and go together. A reader of the records alone (an older
// build) stops before them and reads the queue as it always did.
//
// A save of the queue writes them whole; between saves the delivery adds an
// entry behind the last one for each transaction Exchange accepted, synced
// before it goes on: the entry read last for a file name is the one that
// holds. An entry cut short by a crash ends the entries; those before it
// hold.
#pragma once

#include "core/archive/ArchiveReader.h"
#include "core/archive/ArchiveWriter.h"

#include <string>
#include <unordered_map>
#include <vector>

class cMessage;

namespace kavrin {

struct QueueDelivery {
    // Every recipient has it, or it was dropped or moved aside: its file is
    // gone or goes, and its record with it.
    bool finished = false;
    bool warningMail = false;
    std::vector<std::string> settled;
};

// By message file name.
using QueueDeliveries = std::unordered_map<std::string, QueueDelivery>;

// Whether a message has anything to record.
[[nodiscard]] bool HasDeliveryRecord(const cMessage& message);

void WriteQueueDelivery(ArchiveWriter& archive, const cMessage& message, bool finished);

// Reads the entries from where the records end to the end of the archive.
[[nodiscard]] QueueDeliveries ReadQueueDeliveries(ArchiveReader& archive);

} // namespace kavrin
