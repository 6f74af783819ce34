// Reads the Subject field back from the message file, with the header rules
// of the rewrite that replaces it (a line beginning "Subject:" in any case,
// continuation lines, the first blank line ending the header), so that the
// field read is exactly the field replaced.
#include "mail/spam/SpamSubject.h"

#include "core/FormatResourceMessage.h"
#include "core/ccException.h"
#include "core/text/AsciiCase.h"
#include "mail/message/MessageFileName.h"
#include "mail/message/MessageLineReader.h"
#include "mail/message/MessageLocks.h"
#include "mail/message/MessageText.h"
#include "mail/message/cMessage.h"

#include <mutex>

namespace kavrin::spam {

namespace {

using namespace kavrin::message_text;

constexpr std::string_view kSubjectName = "SUBJECT:";

} // namespace

std::string OriginalSubject(cMessage& message)
{
    std::lock_guard<std::recursive_mutex> lock(MessageFileLock());
    message.FlushLines();
    const std::string name = message.GetFileName();
    if (!IsMessageFileName(name))
        throw ccException(FormatResourceMessage(TextId::MessageFileOpenFailed, name));
    auto reader = MessageLineReader::OpenOrThrow(name);
    std::string value;
    bool inField = false;
    std::string line;
    while (reader.Next(line)) {
        if (inField) {
            if (!IsFoldedContinuation(line))
                break;
            value += '\n';
            value += line;
            continue;
        }
        if (Trim(line).empty())
            break; // the end of the main header
        if (StartsWith(UpperAscii(line.substr(0, kSubjectName.size())), kSubjectName)) {
            std::string_view first = std::string_view(line).substr(kSubjectName.size());
            while (!first.empty() && (first.front() == ' ' || first.front() == '\t'))
                first.remove_prefix(1);
            value = first;
            inField = true;
        }
    }
    return value;
}

std::string SpamSubject(cMessage& message)
{
    return kSpamSubjectPrefix + OriginalSubject(message);
}

} // namespace kavrin::spam
