// cMessage::AddLinePiece: a line of a mail that is too long to be gathered
// whole (a base64 attachment of megabytes without a line break) goes to the
// pending batch, and from there to the file, piece by piece.
#include "mail/message/MessageLocks.h"
#include "mail/message/cMessage.h"

#include <mutex>

void cMessage::AddLinePiece(std::string_view piece, bool lineEnds)
{
    std::lock_guard<std::recursive_mutex> lock(kavrin::MessageFileLock());
    kavrin::LineIntake& intake = Intake();
    if (!intake.lineOpen) {
        // Nothing of the line yet: an empty piece begins nothing, so the
        // line's first byte is always where its "." is doubled.
        if (piece.empty() && !lineEnds)
            return;
        intake.openLineVerdict = ParseLineContent(piece);
        StoreLinePart(piece, intake.openLineVerdict, true, lineEnds);
    } else {
        StoreLinePart(piece, intake.openLineVerdict, false, lineEnds);
    }
    intake.lineOpen = !lineEnds;
}
