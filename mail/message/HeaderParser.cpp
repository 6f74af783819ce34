// The header parser: main header fields, part header fields, and the
// boundary search on body lines.
#include "mail/message/HeaderParser.h"

#include "core/address/AddressScan.h"
#include "core/address/IpAddressScan.h"
#include "core/text/AsciiCase.h"
#include "mail/message/FilterAddress.h"
#include "mail/message/MessageText.h"
#include "mail/message/cMessage.h"

#include <cstring>

using namespace kavrin::message_text;

namespace {

// Header values are cut to this length before they are filtered.
constexpr std::size_t kMaxHeaderValue = 5000;
// A boundary must be longer than this to count.
constexpr std::size_t kMinBoundaryLength = 4;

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

// `text` upper-cased into `out`, whose storage is reused.
void AssignUpper(std::string& out, std::string_view text)
{
    out.assign(text);
    for (char& c : out)
        c = kavrin::UpperAscii(c);
}

// A ";", blank, "." or "," in the text before a ":": a time of day in a
// folded Received line, not a header name.
bool HoldsNonNameChar(std::string_view name)
{
    for (const char c : name)
        if (c == ';' || c == ' ' || c == '.' || c == ',')
            return true;
    return false;
}

bool IsAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Whether `text` lower-cased is `lower` (which holds no capitals).
bool EqualsLowered(const char* text, std::string_view lower)
{
    for (std::size_t i = 0; i < lower.size(); ++i)
        if (kavrin::LowerAscii(text[i]) != lower[i])
            return false;
    return true;
}

} // namespace

std::string BoundaryFromContentType(std::string_view l) { return ContentTypeParameter(l, "boundary="); }

std::string ContentTypeParameter(std::string_view l, std::string_view nameAndEquals)
{
    const auto at = l.find(nameAndEquals);
    if (at == std::string_view::npos)
        return {};
    std::string_view rest = l.substr(at + nameAndEquals.size());
    if (!rest.empty() && rest.front() == '"') {
        rest.remove_prefix(1);
        if (const auto quote = rest.find('"'); quote != std::string_view::npos)
            rest = rest.substr(0, quote);
        return std::string(rest);
    }
    // An unquoted value is a token: it ends at a parameter separator or
    // white space, and keeps every one of its characters.
    const auto end = rest.find_first_of("; \t\r\n\"");
    return std::string(rest.substr(0, end));
}

namespace kavrin {

LineVerdict HeaderParser::ParseHeaderOrBoundary(std::string_view line, cMessage& message)
{
    const std::string_view t = Trim(line);
    if (!m_inMainHeader && !m_inPartHeader) {
        // A body line: only a boundary in it changes anything.
        if (HoldsBoundary(t)) {
            m_inPartHeader = true;
            m_partHeaderName.clear();
            m_cleanControlChars = false;
        }
        return {false, m_cleanControlChars};
    }

    if (t.empty()) {
        // The multipart preamble starts; it is masked only when the mail
        // declared a boundary, since only a known boundary can end it.
        if (m_inMainHeader && m_multipart && !m_boundaries.empty())
            m_cleanControlChars = true;
        m_inMainHeader = false;
        m_inPartHeader = false;
    }
    // The field name, upper-cased once for both parsers (in the main header
    // a line is a part header line too). A folded Received line may hold a
    // time of day: the text before its ":" is no name of the main header.
    const std::size_t colon = t.find(':');
    if (colon != std::string_view::npos && (m_inMainHeader || m_inPartHeader)) {
        const std::string_view name = t.substr(0, colon);
        if (m_inPartHeader)
            AssignUpper(m_partHeaderName, name);
        if (m_inMainHeader && !HoldsNonNameChar(name)) {
            if (m_inPartHeader)
                m_headerName = m_partHeaderName;
            else
                AssignUpper(m_headerName, name);
        }
    }
    // The lower-cased line, for the fields whose text is searched (the
    // others' values go through the address filter, which lower-cases
    // them itself); one buffer for every message of the thread.
    thread_local std::string lower;
    std::string_view l;
    const std::string_view mainName = m_headerName;
    const std::string_view partName = m_partHeaderName;
    if ((m_inMainHeader && (mainName == "RECEIVED" || mainName == "CONTENT-TYPE")) ||
        (m_inPartHeader && (partName == "CONTENT-TYPE" || partName == "CONTENT-DISPOSITION"))) {
        lower.assign(t);
        for (char& c : lower)
            c = LowerAscii(c);
        l = lower;
    }
    bool drop = false;
    if (m_inMainHeader)
        drop = ParseMainHeader(t, l, colon, message);
    if (m_inPartHeader)
        ParsePartHeader(l, message);
    // The boundary line itself is no part header line; the lines after it are.
    if (!m_inPartHeader && HoldsBoundary(t)) {
        m_inPartHeader = true;
        m_partHeaderName.clear();
        m_cleanControlChars = false;
    }
    return {drop, m_cleanControlChars};
}

HeaderParser HeaderParser::InPlainBodyOf(bool multipart)
{
    HeaderParser parser;
    parser.m_inMainHeader = false;
    parser.m_inPartHeader = false;
    parser.m_multipart = multipart;
    return parser;
}

HeaderParser HeaderParser::AtSamePosition() const
{
    HeaderParser parser;
    parser.m_inMainHeader = m_inMainHeader;
    parser.m_inPartHeader = m_inPartHeader;
    return parser;
}

bool HeaderParser::ParseMainHeader(std::string_view t, std::string_view l, std::size_t colon, cMessage& m)
{
    std::string_view value = colon == std::string_view::npos ? t : t.substr(colon + 1);
    if (value.size() > kMaxHeaderValue)
        value = value.substr(0, kMaxHeaderValue);
    // The value through the address filter, for the fields that keep it.
    std::string filtered;
    const auto filteredValue = [&]() -> std::string_view {
        filtered = FilterAddress(value, m.m_bFilterStart, m.m_strFilterStart, m.m_bFilterEnd, m.m_strFilterEnd);
        return Trim(filtered);
    };
    // Compared as a view: a compare with a text of another length costs
    // nothing then.
    const std::string_view name = m_headerName;

    if (!SkipsIpScan(name))
        ExtractIpAddresses(t, m.m_listReceivedIps);

    if (name == "MESSAGE-ID") {
        m.m_strMessageId.append(filteredValue());
        m.m_strMessageId += ' ';
    } else if (name == "SUBJECT") {
        m.m_strSubject.append(filteredValue());
        m.m_strSubject += ' ';
    } else if (name == "FROM") {
        const auto addresses = ExtractAddresses(filteredValue());
        if (!addresses.empty())
            m.m_strFrom = addresses.front();
    } else if (name == "REPLY-TO" || name == "RETURN-PATH") {
        const auto addresses = ExtractAddresses(filteredValue());
        if (!addresses.empty()) {
            m.m_strFrom = std::string(Trim(m.m_strFrom));
            if (m.m_strFrom.empty())
                m.m_strFrom = addresses.front();
        }
    } else if (name == "RECEIVED") {
        if (m.m_bEnableReceivedFor && (Contains(l, "for") || !Contains(l, "envelope-sender"))) {
            m.m_strRecipients += ExtractAddressesAsString(l);
            m.m_strRecipients += ' ';
        }
    } else if (name == "DELIVERED-TO") {
        if (m.m_bCheckDeliveredTo) {
            m.m_strRecipients += ExtractAddressesAsString(filteredValue());
            m.m_strRecipients += ' ';
        }
    } else {
        // A recipient header: its addresses are taken once, for the
        // recipients when its switch is on and for the To text.
        const bool isTo = name == "TO";
        bool recipients = false;
        for (const auto& header : kRecipientHeaders) {
            if (name == header.name) {
                recipients = m.m_bEnableHeader[static_cast<std::size_t>(header.index)];
                break;
            }
        }
        if (recipients || isTo) {
            const std::string addresses = ExtractAddressesAsString(filteredValue());
            if (recipients) {
                m.m_strRecipients += addresses;
                m.m_strRecipients += ' ';
            }
            if (isTo) {
                m.m_strTo += addresses;
                m.m_strTo += ' ';
            }
        }
    }

    if (name == "CONTENT-TYPE" && Contains(l, "multipart"))
        m_multipart = true;
    // A removed notice header goes with its continuation lines: its name
    // stays current until the next named field.
    if (name == "READ-RECEIPT-TO" || name == "DISPOSITION-NOTIFICATION-TO")
        return m.m_bRemoveReadReceipts;
    if (name == "SENSITIVITY")
        return m.m_bRemoveSensitivity;
    return false;
}

void HeaderParser::ParsePartHeader(std::string_view l, cMessage& m)
{
    const std::string_view name = m_partHeaderName;
    if (name == "CONTENT-TYPE") {
        if (Contains(l, "boundary=")) {
            std::string boundary = BoundaryFromContentType(l);
            if (boundary.size() >= kMinBoundaryLength)
                AddBoundary(std::move(boundary));
        }
        if (Contains(l, "name=")) {
            m.m_strAttachmentNames += NameParameter(l);
            m.m_strAttachmentNames += ' ';
        }
    } else if (name == "CONTENT-DISPOSITION" && Contains(l, "name=")) {
        m.m_strAttachmentNames += NameParameter(l);
        m.m_strAttachmentNames += ' ';
    }
}

void HeaderParser::AddBoundary(std::string boundary)
{
    // A body line is searched first for one byte of the boundary: one that
    // has no other case (a "-", "=" or "_", as most boundaries begin), else
    // a digit, since letters are the commonest bytes of a body.
    std::size_t anchor = boundary.size();
    for (std::size_t i = 0; i < boundary.size() && anchor == boundary.size(); ++i)
        if (!IsAsciiLetter(boundary[i]) && !IsAsciiDigit(boundary[i]))
            anchor = i;
    for (std::size_t i = 0; i < boundary.size() && anchor == boundary.size(); ++i)
        if (IsAsciiDigit(boundary[i]))
            anchor = i;
    if (anchor == boundary.size())
        anchor = 0;
    m_search.push_back({anchor, IsAsciiLetter(boundary[anchor])});
    m_boundaries.push_back(std::move(boundary));
}

bool HeaderParser::HoldsBoundary(std::string_view t) const
{
    for (std::size_t i = 0; i < m_boundaries.size(); ++i) {
        const std::string& boundary = m_boundaries[i];
        if (boundary.size() > t.size())
            continue;
        const auto [anchor, anchorIsLetter] = m_search[i];
        const char wanted = boundary[anchor];
        // Where the anchor byte may stand for the whole boundary to fit.
        const char* at = t.data() + anchor;
        const char* const end = t.data() + (t.size() - boundary.size()) + anchor + 1;
        while (at < end) {
            if (anchorIsLetter) {
                while (at < end && LowerAscii(*at) != wanted)
                    ++at;
                if (at == end)
                    break;
            } else {
                at = static_cast<const char*>(std::memchr(at, wanted, static_cast<std::size_t>(end - at)));
                if (!at)
                    break;
            }
            if (EqualsLowered(at - anchor, boundary))
                return true;
            ++at;
        }
    }
    return false;
}

} // namespace kavrin
