// NoSpaceLeft: a write that failed because the file system is full (or the
// user's quota is used up). It is a ccException like every other file
// failure, so every handler that does not care still handles it; the
// mailbox session tells it apart, since there the next mail would fare no
// better until room is made, and what was stored so far is still sound.
#pragma once

#include "core/ccException.h"

namespace kavrin {

class NoSpaceLeft : public ccException {
public:
    using ccException::ccException;
};

} // namespace kavrin
