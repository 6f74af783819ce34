// cMessage::AddText and the header parser: every line of a mail passes here
// once, is parsed for the header facts, and is buffered for the file.
#include "mail/message/cMessage.h"

#include "core/address/AddressScan.h"
#include "core/address/IpAddressScan.h"
#include "core/archive/FileIo.h"
#include "core/archive/AtomicFile.h"
#include "core/archive/UniqueFd.h"
#include "core/ccException.h"
#include "core/text/AsciiCase.h"
#include "mail/message/FilterAddress.h"
#include "mail/message/MailLines.h"
#include "mail/message/MessageLocks.h"
#include "mail/message/MessagePause.h"
#include "mail/message/MessageText.h"

#include <mutex>

using namespace kavrin::message_text;
using kavrin::LowerAscii;
using kavrin::UpperAscii;

namespace {

// Header values are cut to this length before they are filtered.
constexpr std::size_t kMaxHeaderValue = 5000;
// Bytes handed to one write call while a batch goes to the file.
constexpr std::size_t kWriteChunk = 1 << 18;
constexpr int kPauseAfterBatchMs = 100;

// The recipient headers after "DELIVERED-TO", in the order they are
// tested, with the index of their switch in m_bEnableHeader.
struct RecipientHeader {
    std::string_view name;
    int index;
};
constexpr RecipientHeader kRecipientHeaders[] = {
    {"RESENT-TO", 3},          {"X-RESENT-TO", 4},     {"RCPT-TO", 5},
    {"X-RCPT-TO", 6},          {"RESENT-CC", 7},       {"RESENT-BCC", 8},
    {"X-ORIGINALLY-TO", 9},    {"X-MDAEMON-DELIVER-TO", 10},
    {"ORIGINAL-RECIPIENT", 11}, {"X-WEBDE-FORWARD", 12}, {"ENVELOPE-TO", 13},
    {"X-ENVELOPE-TO", 14},     {"X-ORIGINAL-TO", 15},  {"X-REAL-TO", 16},
    {"X-RECIPIENT", 17},       {"X-TO", 18},           {"X-LYRIS", 19},
    {"X-APPARENTLY-TO", 20},   {"TO", 21},             {"CC", 22},
    {"X-XS4ALL-TO", 23},       {"X-DELIVERED-TO", 24}, {"X-MAILHUB-APPARENTLY-TO", 25},
    {"X-RCPT-ORIGINAL", 26},   {"X-MAILSCANNER-TO", 27},
};

// Headers whose values are not searched for IPv4 addresses.
bool SkipsIpScan(std::string_view name)
{
    return name == "X-ANTIVIR4KEN" || name == "SUBJECT" || name == "X-MAILER" || name == "X-MIMEOLE";
}

// The attachment name after the first "name=" of L: trimmed, leading double
// quotes removed, cut before the next double quote.
std::string NameParameter(std::string_view l)
{
    const auto at = l.find("name=");
    std::string_view name = Trim(l.substr(at + 5));
    while (!name.empty() && name.front() == '"')
        name.remove_prefix(1);
    if (const auto quote = name.find('"'); quote != std::string_view::npos)
        name = name.substr(0, quote);
    return std::string(name);
}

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

std::string BoundaryFromContentType(std::string_view l)
{
    const auto at = l.find("boundary=");
    if (at == std::string_view::npos)
        return {};
    std::string_view rest = l.substr(at + 9);
    if (!rest.empty() && rest.front() == '"') {
        rest.remove_prefix(1);
        if (const auto quote = rest.find('"'); quote != std::string_view::npos)
            rest = rest.substr(0, quote);
        return std::string(rest);
    }
    // An unquoted boundary is a token: it ends at a parameter separator or
    // white space, and keeps every one of its characters.
    const auto end = rest.find_first_of("; \t\r\n\"");
    return std::string(rest.substr(0, end));
}

void cMessage::AddText(std::string_view text)
{
    std::lock_guard<std::recursive_mutex> lock(kavrin::MessageFileLock());
    // One buffer for every line this thread adds: a line costs no allocation.
    thread_local std::string line;
    kavrin::mail_lines::CutLines(text, [this](std::string_view content) {
        line.assign(content);
        line += "\r\n";

        ParseLine(line);
        if (m_bCleanControlChars)
            MaskControlBytes(line);
        line.resize(line.size() - 2);

        if ((m_bReadReceiptLine && m_bRemoveReadReceipts) || (m_bSensitivityLine && m_bRemoveSensitivity))
            return;
        // Stored form: a leading dot doubled; the LF becomes CR LF when the
        // batch is written.
        if (!line.empty() && line.front() == '.')
            line.insert(line.begin(), '.');
        line.push_back('\n');
        if (m_nPendingBytes + line.size() > kLineBatchBytes)
            FlushLines();
        m_nPendingBytes += line.size();
        m_listPendingLines.Append(line);
    });
}

void cMessage::WriteBatch(int fd, const std::string& fileName)
{
    // Lines leave the batch only once their bytes are written, so a failed
    // write leaves what was not written pending.
    const std::string& text = m_listPendingLines.Text();
    std::string chunk;
    chunk.reserve(kWriteChunk + 4096);
    std::size_t writtenBytes = 0; // of the batch, in lines fully handed to the file
    std::size_t writtenLines = 0;
    std::size_t chunkBytes = 0;
    std::size_t chunkLines = 0;
    auto write = [&] {
        if (m_pRewrite)
            m_pRewrite->Write(chunk);
        else
            kavrin::WriteAll(fd, chunk, fileName);
        writtenBytes += chunkBytes;
        writtenLines += chunkLines;
        chunkBytes = 0;
        chunkLines = 0;
        chunk.clear();
    };
    try {
        // Each pending line ends with its LF, which becomes CR LF.
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t lf = text.find('\n', at);
            chunk.append(text, at, lf - at);
            chunk += "\r\n";
            chunkBytes += lf + 1 - at;
            ++chunkLines;
            at = lf + 1;
            if (chunk.size() >= kWriteChunk)
                write();
        }
        if (!chunk.empty())
            write();
    } catch (...) {
        m_listPendingLines.DropFront(writtenBytes, writtenLines);
        m_nPendingBytes = m_listPendingLines.Text().size();
        throw;
    }
    m_listPendingLines.Release();
}

void cMessage::FlushLines()
{
    if (m_listPendingLines.empty())
        return;
    if (m_pRewrite) {
        WriteBatch(-1, m_pRewrite->TemporaryName());
    } else {
        kavrin::UniqueFd fd = OpenForAppend(false);
        WriteBatch(fd.Get(), m_strFileName);
        if (!fd.Close())
            throw ccException(kavrin::FileErrorText(m_strFileName, errno));
    }
    m_nPendingBytes = 0;
    kavrin::MessageFixedPause(kPauseAfterBatchMs);
}

void cMessage::ParseLine(std::string_view text)
{
    m_bReadReceiptLine = false;
    m_bSensitivityLine = false;
    // In the body of a mail without part boundaries no line can change
    // anything below: the header parser is not run on it.
    if (!m_bInMainHeader && !m_bInPartHeader && m_listBoundaries.empty())
        return;
    while (true) {
        const auto lf = text.find('\n');
        if (lf == std::string_view::npos)
            return;
        std::string line(text.substr(0, lf));
        text.remove_prefix(lf + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        line += "\r\n";

        const std::string_view t = Trim(line);
        const std::string l = LowerAscii(t);
        if (t.empty()) {
            // The multipart preamble starts; it is masked only when the mail
            // declared a boundary, since only a known boundary can end it.
            if (m_bInMainHeader && m_bMultipart && !m_listBoundaries.empty())
                m_bCleanControlChars = true;
            m_bInMainHeader = false;
            m_bInPartHeader = false;
        }
        if (m_bInMainHeader)
            ParseMainHeader(t, l);
        if (m_bInPartHeader)
            ParsePartHeader(t, l);
        if (!m_bInPartHeader) {
            for (const auto& boundary : m_listBoundaries) {
                if (Contains(l, boundary)) {
                    m_bInPartHeader = true;
                    m_strPartHeaderName.clear();
                    m_bCleanControlChars = false;
                    break;
                }
            }
        }
    }
}

void cMessage::ParseMainHeader(std::string_view t, std::string_view l)
{
    std::string_view value = t;
    if (const auto colon = t.find(':'); colon != std::string_view::npos) {
        std::string name = UpperAscii(t.substr(0, colon));
        value = t.substr(colon + 1);
        // A folded Received line may hold a time of day; the text before its
        // ":" holds blanks, so it does not count as a header name.
        if (name.find_first_of("; .,") == std::string::npos)
            m_strHeaderName = std::move(name);
    }
    if (value.size() > kMaxHeaderValue)
        value = value.substr(0, kMaxHeaderValue);
    const std::string filtered =
        FilterAddress(value, m_bFilterStart, m_strFilterStart, m_bFilterEnd, m_strFilterEnd);
    const std::string_view v = Trim(filtered);
    const std::string& name = m_strHeaderName;

    if (!SkipsIpScan(name))
        ExtractIpAddresses(t, m_listReceivedIps);

    if (name == "MESSAGE-ID") {
        m_strMessageId.append(v);
        m_strMessageId += ' ';
    } else if (name == "SUBJECT") {
        m_strSubject.append(v);
        m_strSubject += ' ';
    } else if (name == "FROM") {
        const auto addresses = ExtractAddresses(v);
        if (!addresses.empty())
            m_strFrom = addresses.front();
    } else if (name == "REPLY-TO" || name == "RETURN-PATH") {
        const auto addresses = ExtractAddresses(v);
        if (!addresses.empty()) {
            m_strFrom = std::string(Trim(m_strFrom));
            if (m_strFrom.empty())
                m_strFrom = addresses.front();
        }
    } else if (name == "RECEIVED") {
        if (m_bEnableReceivedFor && (Contains(l, "for") || !Contains(l, "envelope-sender"))) {
            m_strRecipients += ExtractAddressesAsString(l);
            m_strRecipients += ' ';
        }
    } else if (name == "DELIVERED-TO") {
        if (m_bCheckDeliveredTo) {
            m_strRecipients += ExtractAddressesAsString(v);
            m_strRecipients += ' ';
        }
    } else {
        for (const auto& header : kRecipientHeaders) {
            if (name != header.name)
                continue;
            if (m_bEnableHeader[static_cast<std::size_t>(header.index)]) {
                m_strRecipients += ExtractAddressesAsString(v);
                m_strRecipients += ' ';
            }
            break;
        }
        if (name == "TO") {
            m_strTo += ExtractAddressesAsString(v);
            m_strTo += ' ';
        }
    }

    if (name == "CONTENT-TYPE" && Contains(l, "multipart"))
        m_bMultipart = true;
    if (name == "READ-RECEIPT-TO" || name == "DISPOSITION-NOTIFICATION-TO")
        m_bReadReceiptLine = true;
    if (name == "SENSITIVITY")
        m_bSensitivityLine = true;
}

void cMessage::ParsePartHeader(std::string_view t, std::string_view l)
{
    if (const auto colon = t.find(':'); colon != std::string_view::npos)
        m_strPartHeaderName = UpperAscii(t.substr(0, colon));
    if (m_strPartHeaderName == "CONTENT-TYPE") {
        if (Contains(l, "boundary=")) {
            std::string boundary = BoundaryFromContentType(l);
            if (boundary.size() > 3)
                m_listBoundaries.push_back(std::move(boundary));
        }
        if (Contains(l, "name=")) {
            m_strAttachmentNames += NameParameter(l);
            m_strAttachmentNames += ' ';
        }
    } else if (m_strPartHeaderName == "CONTENT-DISPOSITION" && Contains(l, "name=")) {
        m_strAttachmentNames += NameParameter(l);
        m_strAttachmentNames += ' ';
    }
}
