// cMessage::AddText: every line of a mail passes here once, goes through
// the header parser (mail/message/HeaderParser.h) and is buffered for the
// file, which gets the buffer in large batches.
#include "mail/message/cMessage.h"

#include "core/archive/AtomicFile.h"
#include "core/archive/FileIo.h"
#include "core/archive/UniqueFd.h"
#include "core/ccException.h"
#include "mail/message/MailLines.h"
#include "mail/message/MessageLocks.h"
#include "mail/message/MessagePause.h"

#include <algorithm>
#include <cerrno>
#include <mutex>

namespace {

// Bytes handed to one write call while a batch goes to the file.
constexpr std::size_t kWriteChunk = 1 << 18;
constexpr int kPauseAfterBatchMs = 100;

// Masks the bytes that have no place in a preamble: control bytes and
// 8-bit bytes, except TAB, LF, VT, FF, CR, BEL and BS.
void MaskControlBytes(std::string& line)
{
    for (char& c : line) {
        const auto b = static_cast<unsigned char>(c);
        if ((b < 0x20 || b >= 0x80) && b != '\t' && b != '\n' && b != '\v' && b != '\f' && b != '\r' &&
            b != 0x07 && b != 0x08)
            c = '?';
    }
}

} // namespace

void cMessage::AddText(std::string_view text)
{
    AddLines(text, false, nullptr);
}

void cMessage::AddLastText(std::string_view text)
{
    AddLines(text, true, nullptr);
}

void cMessage::AddLines(std::string_view text, bool last, const kavrin::mail_lines::StoredRun* known)
{
    std::lock_guard<std::recursive_mutex> lock(kavrin::MessageFileLock());
    kavrin::LineIntake& intake = Intake();
    // Most lines arrive in stored form already (CR LF, no leading "."), and
    // the parser keeps them as they are: such lines are not appended one by
    // one but as one span of the text, from `run` up to the line at hand.
    // The span ends where a line needs more (a "." doubled, its end made
    // CR LF, a verdict to apply) or where the batch would pass its limit,
    // so the file and its batches are exactly those of line by line.
    std::size_t run = 0;
    std::size_t runBytes = 0; // the span's measure for the batch limit
    const auto appendRun = [&](std::size_t to) {
        intake.pending.AppendStored(text.substr(run, to - run));
        intake.pendingBytes += runBytes;
        runBytes = 0;
        run = to;
    };
    // The text is used up. The last text of a mail need not wait in the
    // batch for the flush that follows it at once: the span goes to the
    // file from the text itself, behind what is pending, in that flush.
    const auto endText = [&] {
        if (!last) {
            appendRun(text.size());
            return;
        }
        intake.pendingBytes += runBytes;
        runBytes = 0;
        const std::string_view tail = text.substr(run);
        run = text.size();
        if (tail.empty())
            FlushLines();
        else
            WritePending(tail);
    };
    std::size_t pos = 0;
    std::size_t linesPassed = 0; // the line ends before pos
    try {
        // The lines as mail_lines::CutLines cuts them.
        for (;;) {
            if (intake.parser.InPlainBody()) {
                // The parser reads nothing of these lines: they need no
                // cutting one by one, only the check that they are stored
                // form and fit the batch.
                const std::size_t pending = intake.pendingBytes + runBytes;
                const std::size_t budget = pending < kLineBatchBytes ? kLineBatchBytes - pending : 0;
                kavrin::mail_lines::StoredRun stored;
                if (known && pos < known->bytes) {
                    // The caller's walk took these lines already: every
                    // line before pos is one of them, ended by CR LF.
                    const std::size_t knownMeasure = known->measure - (pos - linesPassed);
                    if (knownMeasure <= budget) {
                        stored = kavrin::mail_lines::StoredRunAt(text, known->bytes, budget - knownMeasure);
                        stored.bytes += known->bytes - pos;
                        stored.measure += knownMeasure;
                    } else {
                        // Only a part of them fits the batch.
                        stored = kavrin::mail_lines::StoredRunAt(text, pos, budget);
                    }
                } else {
                    stored = kavrin::mail_lines::StoredRunAt(text, pos, budget);
                }
                pos += stored.bytes;
                runBytes += stored.measure;
                linesPassed += stored.bytes - stored.measure;
                if (stored.bytes > 0 && pos == text.size()) {
                    endText();
                    return;
                }
            }
            const std::size_t end = kavrin::mail_lines::FindLineEnd(text, pos);
            if (end == pos && intake.parser.InBody()) {
                // Empty lines in a body, a run of bare CRs or LFs say: each
                // is a CR LF in the file and nothing to the parser, so the
                // run costs what its bytes cost instead of a line's work each.
                const kavrin::mail_lines::EmptyLines empty = kavrin::mail_lines::EmptyLinesAt(text, pos);
                appendRun(pos);
                StoreEmptyLines(empty.lines);
                pos = run = empty.end;
                linesPassed += empty.lines;
                if (pos == text.size()) {
                    endText();
                    return;
                }
                continue;
            }
            if (end == std::string_view::npos) {
                appendRun(pos);
                if (pos < text.size() || pos == 0) {
                    const std::string_view line = text.substr(pos);
                    StoreLinePart(line, ParseLineContent(line), true, true);
                }
                if (last)
                    FlushLines();
                return;
            }
            const std::string_view line = text.substr(pos, end - pos);
            std::size_t next = end + 1;
            const bool crLf = text[end] == '\r' && next < text.size() && text[next] == '\n';
            if (crLf)
                ++next;
            const kavrin::LineVerdict verdict = ParseLineContent(line);
            // A line is counted with one byte for its end.
            const std::size_t bytes = line.size() + 1;
            if (crLf && !verdict.drop && !verdict.mask && (line.empty() || line.front() != '.') &&
                intake.pendingBytes + runBytes + bytes <= kLineBatchBytes) {
                runBytes += bytes;
            } else {
                appendRun(pos);
                StoreLinePart(line, verdict, true, true);
                run = next;
            }
            pos = next;
            ++linesPassed;
            if (pos == text.size()) {
                endText();
                return;
            }
        }
    } catch (...) {
        // The lines before the failure stay pending, as line by line (a
        // failed write of the last text has left its rest pending itself).
        appendRun(pos);
        throw;
    }
}

kavrin::LineVerdict cMessage::ParseLineContent(std::string_view line)
{
    return Intake().parser.Parse(line, *this);
}

void cMessage::StoreLinePart(std::string_view part, const kavrin::LineVerdict& verdict, bool lineStart, bool lineEnd)
{
    if (verdict.drop)
        return;
    // Masked lines are rare (a multipart preamble): they alone are copied.
    thread_local std::string masked;
    if (verdict.mask) {
        masked.assign(part);
        MaskControlBytes(masked);
        part = masked;
    }
    const bool stuff = lineStart && !part.empty() && part.front() == '.';
    const std::size_t bytes = part.size() + (stuff ? 1 : 0) + (lineEnd ? 1 : 0);
    kavrin::LineIntake& intake = Intake();
    if (intake.pendingBytes + bytes > kLineBatchBytes)
        FlushLines();
    intake.pendingBytes += bytes;
    intake.pending.Append(part, stuff, lineEnd);
}

void cMessage::StoreEmptyLines(std::size_t lines)
{
    kavrin::LineIntake& intake = Intake();
    while (lines > 0) {
        // As line by line: the batch is written before a line would pass its limit.
        if (intake.pendingBytes >= kLineBatchBytes)
            FlushLines();
        const std::size_t now = std::min(lines, kLineBatchBytes - intake.pendingBytes);
        intake.pending.AppendEmptyLines(now);
        intake.pendingBytes += now;
        lines -= now;
    }
}

void cMessage::WriteBatch(int fd, const std::string& fileName, std::string_view tail)
{
    // The batch is stored form already: it goes out as it is, followed by
    // the tail, a slice at a time, and a slice leaves the batch only once it
    // is written, so a failed write leaves what was not written pending. The
    // tail is the caller's text: what of it was not written is copied into
    // the batch then, since the text does not outlive the call.
    kavrin::PendingLines& pending = m_intake->pending;
    const std::string_view batch = pending.Text();
    const std::size_t total = batch.size() + tail.size();
    std::size_t written = 0;
    try {
        while (written < total) {
            const std::size_t sliceEnd = std::min(total, written + kWriteChunk);
            // The slice's bytes of the batch, then of the tail.
            const std::size_t batchEnd = std::min(sliceEnd, batch.size());
            const std::size_t tailFrom = std::max(written, batch.size()) - batch.size();
            const std::string_view fromBatch =
                written < batchEnd ? batch.substr(written, batchEnd - written) : std::string_view();
            const std::string_view fromTail = tail.substr(tailFrom, sliceEnd - batchEnd - tailFrom);
            if (!m_pRewrite) {
                kavrin::WriteAll(fd, fromBatch, fromTail, fileName, written);
            } else {
                if (!fromBatch.empty())
                    m_pRewrite->Write(fromBatch);
                if (!fromTail.empty())
                    m_pRewrite->Write(fromTail);
                written = sliceEnd;
            }
        }
    } catch (...) {
        // What reached the file before the failure (a part of a slice,
        // perhaps of a line) has left the batch: a write of the rest goes on
        // behind it, so no byte is in the file twice. The file ends in the
        // middle of a line meanwhile, which keeps its lines from being taken
        // as written whole.
        m_bWrittenStored = false;
        if (written < batch.size()) {
            pending.DropFront(written);
            pending.AppendStored(tail);
        } else {
            pending.clear();
            pending.AppendStored(tail.substr(written - batch.size()));
        }
        // The batch limit counts one byte per line end.
        const std::string_view rest = pending.Text();
        m_intake->pendingBytes = rest.size() - static_cast<std::size_t>(std::count(rest.begin(), rest.end(), '\n'));
        throw;
    }
    pending.Release();
}

void cMessage::FlushLines()
{
    if (HasPendingLines())
        WritePending({});
}

void cMessage::WritePending(std::string_view tail)
{
    if (m_pRewrite) {
        WriteBatch(-1, m_pRewrite->TemporaryName(), tail);
    } else {
        kavrin::UniqueFd fd;
        try {
            fd = OpenForAppend(false);
        } catch (...) {
            // Nothing is written: the tail waits with the batch.
            m_intake->pending.AppendStored(tail);
            throw;
        }
        WriteBatch(fd.Get(), m_strFileName, tail);
        if (!fd.Close())
            kavrin::ThrowFileError(m_strFileName, errno);
    }
    m_intake->pendingBytes = 0;
    kavrin::MessageFixedPause(kPauseAfterBatchMs);
}

void cMessage::ParseLine(std::string_view text)
{
    for (auto lf = text.find('\n'); lf != std::string_view::npos; lf = text.find('\n')) {
        std::string_view line = text.substr(0, lf);
        text.remove_prefix(lf + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        (void)Intake().parser.Parse(line, *this);
    }
}

kavrin::LineIntake& cMessage::Intake()
{
    if (!m_intake) {
        m_intake = std::make_unique<kavrin::LineIntake>();
        m_intake->parser = ParserWithoutIntake();
        m_bParked = false;
    }
    return *m_intake;
}

void cMessage::ParkIntake()
{
    if (!m_intake || !m_intake->parser.InPlainBody() || !m_intake->pending.empty() || m_intake->lineOpen)
        return;
    m_bParkedMultipart = m_intake->parser.IsMultipart();
    m_bParked = true;
    m_intake.reset();
}

kavrin::HeaderParser cMessage::ParserWithoutIntake() const
{
    return m_bParked ? kavrin::HeaderParser::InPlainBodyOf(m_bParkedMultipart) : kavrin::HeaderParser();
}

const std::vector<std::string>& cMessage::Boundaries() const
{
    static const std::vector<std::string> none;
    return m_intake ? m_intake->parser.Boundaries() : none;
}
