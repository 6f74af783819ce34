// SpamSubject: the subject a spam mail gets, "[SPAM] " in front of the
// mail's own Subject field as the message file holds it in its main header:
// its case, its encoded words and its folding (the continuation lines with
// their leading blanks) stay byte for byte. The parsed subject of the
// message is lower-cased, unfolded and cut, so it is never the ground of a
// new field.
#pragma once

#include <string>

class cMessage;

namespace kavrin::spam {

inline constexpr const char* kSpamSubjectPrefix = "[SPAM] ";

// The value of the first Subject field of the main header without the
// blanks after its colon, its continuation lines joined with LF; empty
// when the header has none. Throws ccException when the file cannot be
// read (text 207 for a name that is no message file's).
[[nodiscard]] std::string OriginalSubject(cMessage& message);

// "[SPAM] " followed by OriginalSubject.
[[nodiscard]] std::string SpamSubject(cMessage& message);

} // namespace kavrin::spam
