// cMessage::HeaderContains and cMessage::BodyContains: searches in the
// message file for the rules and word lists (search texts come
// lower-cased), and the same header and body lines as a reader sees them,
// for the word lists to fold and search themselves.
#include "mail/message/cMessage.h"

#include "core/codec/BodyText.h"
#include "core/text/AsciiCase.h"
#include "mail/message/HeaderParser.h"
#include "mail/message/MessageLineReader.h"
#include "mail/message/MessageLocks.h"
#include "mail/message/MessageText.h"

#include <mutex>

using namespace kavrin::message_text;
using kavrin::LowerAscii;
using kavrin::UpperAscii;

bool cMessage::HeaderContains(std::string_view lowerText)
{
    std::lock_guard<std::recursive_mutex> lock(kavrin::MessageFileLock());
    auto reader = kavrin::MessageLineReader::OpenOrThrow(CheckedFileName());
    std::string line;
    while (reader.Next(line)) {
        if (line.empty())
            return false;
        if (Contains(LowerAscii(line), lowerText))
            return true;
    }
    return false;
}

std::string cMessage::SubjectAsWritten()
{
    // The parsed subject has been lower-cased, which ruins the B form of
    // an encoded word: the header is read again as it stands.
    constexpr std::size_t kLongestSubject = 64 * 1024;
    try {
        std::lock_guard<std::recursive_mutex> lock(kavrin::MessageFileLock());
        auto reader = kavrin::MessageLineReader::OpenOrThrow(CheckedFileName());
        std::string subject;
        bool inSubject = false;
        bool found = false;
        std::string line;
        while (reader.Next(line) && !line.empty()) {
            const bool continuation = line[0] == ' ' || line[0] == '\t';
            if (continuation) {
                if (inSubject && subject.size() < kLongestSubject)
                    subject += line; // unfolded: the line break goes, the blank stays
                continue;
            }
            inSubject = !found && line.size() >= 8 && UpperAscii(std::string_view(line).substr(0, 8)) == "SUBJECT:";
            if (inSubject) {
                found = true;
                subject = line.substr(8);
            }
        }
        if (found)
            return std::string(Trim(subject.substr(0, kLongestSubject)));
    } catch (const std::exception&) {
        // The caller's own reads of the file report what is wrong with it.
    }
    return m_strSubject;
}

namespace {

// What a header block says of the text below it.
struct PartCoding {
    std::string transferEncoding;
    std::string charset;
};

// The body lines the searches look at, each with the coding of its part
// and the number of the header block above it (a new number: the text of
// another part begins). It follows the header and MIME structure: a line is
// visited only outside every header while the delimiter lines seen so far
// match the boundaries declared so far one for one (a plain mail's whole
// body; the first part of a multipart mail, down to its first text). True
// as soon as visit(line, coding, block) is.
template <class Visit>
bool WalkSearchedBody(kavrin::MessageLineReader& reader, Visit&& visit)
{
    bool inHeader = true;
    bool inPartHeader = true;
    std::vector<std::string> boundaries;
    int openParts = 0;
    std::string partHeaderName;
    PartCoding coding;
    int block = 0;
    std::string line;
    while (reader.Next(line)) {
        const std::string_view t = Trim(line);
        if (t.empty()) {
            inHeader = false;
            inPartHeader = false;
        }
        const std::string l = LowerAscii(t);
        if (inPartHeader) {
            const auto colon = t.find(':');
            if (colon != std::string_view::npos)
                partHeaderName = UpperAscii(t.substr(0, colon));
            if (partHeaderName == "CONTENT-TYPE") {
                if (Contains(l, "boundary=")) {
                    std::string boundary = BoundaryFromContentType(l);
                    if (boundary.size() > 3) {
                        boundaries.push_back(std::move(boundary));
                        ++openParts;
                    }
                }
                if (Contains(l, "charset="))
                    coding.charset = ContentTypeParameter(l, "charset=");
            } else if (partHeaderName == "CONTENT-TRANSFER-ENCODING" && colon != std::string_view::npos) {
                coding.transferEncoding = Trim(std::string_view(l).substr(colon + 1));
            }
        } else {
            for (const auto& boundary : boundaries) {
                if (Contains(l, boundary)) {
                    inPartHeader = true;
                    partHeaderName.clear();
                    --openParts;
                    coding = {};
                    ++block;
                }
            }
        }
        if (!inHeader && !inPartHeader && openParts == 0 && visit(line, coding, block))
            return true;
    }
    return false;
}

} // namespace

bool cMessage::BodyContains(std::string_view lowerText)
{
    std::lock_guard<std::recursive_mutex> lock(kavrin::MessageFileLock());
    auto reader = kavrin::MessageLineReader::OpenOrThrow(CheckedFileName());
    return WalkSearchedBody(reader, [lowerText](const std::string& line, const PartCoding&, int) {
        return Contains(LowerAscii(line), lowerText);
    });
}

std::string cMessage::BodyAsRead(std::size_t maxBytes)
{
    std::lock_guard<std::recursive_mutex> lock(kavrin::MessageFileLock());
    auto reader = kavrin::MessageLineReader::OpenOrThrow(CheckedFileName());
    // A part's lines are decoded together: quoted-printable and base64 run
    // over line ends.
    std::string text;
    std::string part;
    PartCoding partCoding;
    int partBlock = -1;
    const auto decodePart = [&] {
        text += kavrin::BodyTextAsUtf8(part, partCoding.transferEncoding, partCoding.charset);
        part.clear();
    };
    std::size_t taken = 0;
    WalkSearchedBody(reader, [&](const std::string& line, const PartCoding& coding, int block) {
        if (block != partBlock) {
            decodePart();
            partCoding = coding;
            partBlock = block;
        }
        part += line;
        part += "\r\n";
        taken += line.size() + 2;
        return taken >= maxBytes;
    });
    decodePart();
    return text;
}

void cMessage::ForEachHeaderField(const std::function<bool(std::string_view)>& visit)
{
    constexpr std::size_t kLongestPiece = 64 * 1024;
    std::lock_guard<std::recursive_mutex> lock(kavrin::MessageFileLock());
    auto reader = kavrin::MessageLineReader::OpenOrThrow(CheckedFileName());
    std::string field;
    std::string line;
    while (reader.Next(line) && !line.empty()) {
        const bool continuation = line[0] == ' ' || line[0] == '\t';
        if (!field.empty() && (!continuation || field.size() + line.size() > kLongestPiece)) {
            if (!visit(field))
                return;
            field.clear();
        }
        field += line;
    }
    if (!field.empty())
        (void)visit(field);
}
