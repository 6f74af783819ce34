// cMessage::HeaderContains and cMessage::BodyContains: searches in the
// message file for the rules and word lists. Search texts come lower-cased.
#include "mail/message/cMessage.h"

#include "core/text/AsciiCase.h"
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

bool cMessage::BodyContains(std::string_view lowerText)
{
    std::lock_guard<std::recursive_mutex> lock(kavrin::MessageFileLock());
    auto reader = kavrin::MessageLineReader::OpenOrThrow(CheckedFileName());
    bool inHeader = true;
    bool inPartHeader = true;
    std::vector<std::string> boundaries;
    int openParts = 0;
    std::string partHeaderName;
    std::string line;
    while (reader.Next(line)) {
        const std::string_view t = Trim(line);
        if (t.empty()) {
            inHeader = false;
            inPartHeader = false;
        }
        const std::string l = LowerAscii(t);
        if (inPartHeader) {
            if (const auto colon = t.find(':'); colon != std::string_view::npos)
                partHeaderName = UpperAscii(t.substr(0, colon));
            if (partHeaderName == "CONTENT-TYPE" && Contains(l, "boundary=")) {
                std::string boundary = BoundaryFromContentType(l);
                if (boundary.size() > 3) {
                    boundaries.push_back(std::move(boundary));
                    ++openParts;
                }
            }
        } else {
            for (const auto& boundary : boundaries) {
                if (Contains(l, boundary)) {
                    inPartHeader = true;
                    partHeaderName.clear();
                    --openParts;
                }
            }
        }
        if (!inHeader && !inPartHeader && openParts == 0 && Contains(LowerAscii(line), lowerText))
            return true;
    }
    return false;
}
