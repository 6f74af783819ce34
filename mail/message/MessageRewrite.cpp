// The rewrites of a complete message: a new Subject, an added header line,
// the wrap into an alert mail. Each writes the new content beside the file
// and puts it in place only when complete; a failure leaves the old file
// and the old parsed facts.
#include "mail/message/cMessage.h"

#include "core/archive/AtomicFile.h"
#include "core/archive/FileIo.h"
#include "core/ccException.h"
#include "core/text/AsciiCase.h"
#include "mail/message/MailLines.h"
#include "mail/message/MessageLineReader.h"
#include "mail/message/MessageLocks.h"
#include "mail/message/MessageText.h"

#include <fcntl.h>

#include <cerrno>
#include <mutex>

using namespace kavrin::message_text;
using kavrin::UpperAscii;

struct cMessage::ParsedState {
    std::string messageId, recipients, from, subject, attachmentNames, to;
    std::vector<std::string> receivedIps;
    kavrin::HeaderParser parser;
};

cMessage::ParsedState cMessage::SaveParsedState() const
{
    return ParsedState{m_strMessageId, m_strRecipients,     m_strFrom, m_strSubject,
                       m_strAttachmentNames, m_strTo, m_listReceivedIps, m_intake ? m_intake->parser : ParserWithoutIntake()};
}

void cMessage::RestoreParsedState(ParsedState&& s)
{
    m_strMessageId = std::move(s.messageId);
    m_strRecipients = std::move(s.recipients);
    m_strFrom = std::move(s.from);
    m_strSubject = std::move(s.subject);
    m_strAttachmentNames = std::move(s.attachmentNames);
    m_strTo = std::move(s.to);
    m_listReceivedIps = std::move(s.receivedIps);
    Intake().parser = std::move(s.parser);
}

// Feeds the file's lines back through AddText into a new file, with the
// field line put in, so that the parsed members describe the new content.
void cMessage::Rewrite(const std::string& fieldName, const std::string& fieldValue, bool replaceSubject)
{
    std::lock_guard<std::recursive_mutex> lock(kavrin::MessageFileLock());
    FlushLines();
    const std::string name = CheckedFileName();
    auto reader = kavrin::MessageLineReader::OpenOrThrow(name);
    ParsedState saved = SaveParsedState();
    kavrin::AtomicFile out(name);
    m_pRewrite = &out;
    try {
        ResetParsedMembers();
        const std::string field = fieldName + ": " + fieldValue + "\n";
        bool done = false;
        bool inHeader = true;
        bool droppingFolds = false;
        std::string line;
        bool more = true;
        while (more) {
            // The read at the end of the file yields one more, empty line.
            more = reader.Next(line);
            const std::string r = UpperAscii(Trim(line));
            if (replaceSubject) {
                // Only the Subject field of the mail's own header changes,
                // together with its folded continuation lines; the body
                // (a forwarded mail's subject line, say) stays as it is.
                if (inHeader) {
                    if (droppingFolds && IsFoldedContinuation(line))
                        continue;
                    droppingFolds = false;
                    if (StartsWith(UpperAscii(line), "SUBJECT:")) {
                        AddText(field);
                        done = true;
                        droppingFolds = true;
                        continue;
                    }
                    if (r.empty()) {
                        inHeader = false;
                        if (!done)
                            AddText(field);
                        done = true;
                    }
                }
            } else if (!done && r.empty()) {
                AddText(field);
                done = true;
            }
            // The file holds stored form; AddText takes the mail's own text.
            AddText(kavrin::mail_lines::MailTextOf(line));
        }
        FlushLines();
        m_pRewrite = nullptr;
        out.Commit();
    } catch (...) {
        m_pRewrite = nullptr;
        if (m_intake) {
            m_intake->pending.clear();
            m_intake->pendingBytes = 0;
        }
        RestoreParsedState(std::move(saved));
        throw;
    }
}

void cMessage::ReplaceSubject(const std::string& subject)
{
    Rewrite("Subject", subject, true);
}

void cMessage::InsertHeader(const std::string& name, const std::string& value)
{
    Rewrite(name, value, false);
}

void cMessage::WrapAsAttachment(std::string_view head, const std::string& boundary)
{
    std::lock_guard<std::recursive_mutex> lock(kavrin::MessageFileLock());
    FlushLines();
    const std::string name = CheckedFileName();
    kavrin::UniqueFd in(::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!in)
        throw ccException(kavrin::FileErrorText(name, errno));
    kavrin::AtomicFile out(name);
    m_bWrittenStored = false;
    // The head is text of the service's own, with a peer's reply in it
    // perhaps: it is put in stored form like every line of the file.
    out.Write(kavrin::mail_lines::ToStoredForm(head));
    std::string block(8192, '\0');
    for (;;) {
        const std::size_t n = kavrin::ReadSome(in.Get(), block.data(), block.size(), name);
        if (n == 0)
            break;
        out.Write(std::string_view(block.data(), n));
    }
    out.Write("\r\n--" + boundary + "--");
    out.Commit();
}
