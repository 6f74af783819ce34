// What a message holds only while lines are added to it: the header
// parser's position, the lines waiting for the file, and a line begun by
// AddLinePiece (see cMessage).
#pragma once

#include "mail/message/HeaderParser.h"
#include "mail/message/PendingLines.h"

#include <cstddef>

namespace kavrin {

struct LineIntake {
    HeaderParser parser;
    PendingLines pending;
    // Bytes added but not yet in the file, each line counted with one byte
    // for its end (the measure of the batch limit).
    std::size_t pendingBytes = 0;
    // A line begun by AddLinePiece and not ended yet, and its verdict.
    bool lineOpen = false;
    LineVerdict openLineVerdict;
};

} // namespace kavrin
