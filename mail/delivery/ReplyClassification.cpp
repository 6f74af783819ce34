#include "mail/delivery/ReplyClassification.h"

#include <climits>
#include <cstring>

namespace kavrin::delivery {

namespace {

// The last line of a reply: the one with the blank after the code, which a
// multi-line reply ends with ("550-5.1.1 ..." CR LF "550 5.1.1 ..." CR LF).
std::string_view FinalLine(std::string_view reply)
{
    std::size_t end = reply.size();
    while (end > 0 && (reply[end - 1] == '\n' || reply[end - 1] == '\r'))
        --end;
    // The C library's backward search: every reply is classified this way.
    const auto* lf = end > 0 ? static_cast<const char*>(::memrchr(reply.data(), '\n', end)) : nullptr;
    return lf == nullptr ? reply : reply.substr(static_cast<std::size_t>(lf - reply.data()) + 1);
}

bool StartsWith(std::string_view reply, std::string_view prefix)
{
    return FinalLine(reply).substr(0, prefix.size()) == prefix;
}

bool Contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The enhanced status code "class.subject.detail" that follows the reply
// code of the last line ("550 5.1.10 ..."), with the reply code itself.
struct EnhancedStatus {
    int code = 0;
    int statusClass = 0;
    int subject = -1;
    int detail = -1;
};

// Reads a number of at most `maxDigits` digits at `at`; -1 when none.
int ReadNumber(std::string_view text, std::size_t& at, std::size_t maxDigits)
{
    const std::size_t start = at;
    int value = 0;
    while (at < text.size() && at - start < maxDigits && IsDigit(text[at]))
        value = value * 10 + (text[at++] - '0');
    return at == start ? -1 : value;
}

EnhancedStatus FinalStatus(std::string_view reply)
{
    EnhancedStatus status;
    const std::string_view line = FinalLine(reply);
    if (line.size() < 3 || !IsDigit(line[0]) || !IsDigit(line[1]) || !IsDigit(line[2]))
        return status;
    // The code alone ("550" CR LF) is a whole reply too.
    const bool codeAlone = line.size() == 3 || line[3] == '\r' || line[3] == '\n';
    if (!codeAlone && line[3] != ' ')
        return status;
    status.code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    if (codeAlone)
        return status;
    std::size_t at = 4;
    const int statusClass = ReadNumber(line, at, 1);
    if (statusClass < 2 || at >= line.size() || line[at++] != '.')
        return status;
    const int subject = ReadNumber(line, at, 3);
    if (subject < 0 || at >= line.size() || line[at++] != '.')
        return status;
    const int detail = ReadNumber(line, at, 3);
    if (detail < 0 || (at < line.size() && line[at] != ' ' && line[at] != '\r' && line[at] != '\n'))
        return status;
    status.statusClass = statusClass;
    status.subject = subject;
    status.detail = detail;
    return status;
}

// A permanent refusal (5xx, class 5) with the enhanced status subject.detail.
bool IsPermanent(const EnhancedStatus& s, int subject, int detail)
{
    return s.code >= 500 && s.code < 600 && s.statusClass == 5 && s.subject == subject && s.detail == detail;
}

// An enhanced status is read only when its class agrees with the reply
// code ("550 5.1.1"); a mismatched one ("451 5.1.1") says nothing.
bool HasEnhancedStatus(const EnhancedStatus& s)
{
    return s.statusClass != 0 && s.statusClass == s.code / 100;
}

// What a refusal that no row of the table knows refuses. Only a refusal
// about the address is the recipient's own: one about the client, the
// sender, a policy or the dialogue would refuse every recipient alike, and
// taking it as theirs would send the mail elsewhere or drop it while the
// server is merely misconfigured.
RecipientReply ClassifyUnlistedRecipientReply(const EnhancedStatus& s)
{
    if (s.code < 400 || s.code >= 600)
        return RecipientReply::Failure; // no well-formed refusal
    const bool enhanced = HasEnhancedStatus(s);
    // The server's recipient limit: the enhanced status "too many
    // recipients" whatever the code, or a bare 452 (older servers answer
    // 552). A 452 with another status is about the one recipient ("4.2.2
    // Mailbox full", "4.3.1 Insufficient system storage").
    if ((enhanced && s.subject == 5 && s.detail == 3) || (s.code == 452 && !enhanced))
        return RecipientReply::TooManyRecipients;
    // 421: the server closes the channel, which is no answer about anyone.
    if (s.code < 500)
        return s.code == 421 ? RecipientReply::Failure : RecipientReply::RefusedForNow;
    if (enhanced) // the address (x.1.x) or its mailbox (x.2.x)
        return s.subject == 1 || s.subject == 2 ? RecipientReply::UnknownRecipient : RecipientReply::Failure;
    if (s.code == 552)
        return RecipientReply::TooManyRecipients;
    if (s.code == 550 || s.code == 551 || s.code == 553)
        return RecipientReply::UnknownRecipient;
    return RecipientReply::Failure;
}

bool IsAtoiSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Behind the end-of-data table: a well-formed permanent refusal refuses
// this mail for good ("550 Administrative prohibition"); offering it again
// would get the same answer every cycle. The sender's refusal is the one
// permanent reply that drops the mail instead.
EndOfDataReply RefusedForGood(int code, std::string_view reply)
{
    return code >= 500 && code < 600 && !IsSenderRefusedReply(reply) ? EndOfDataReply::RefusedOtherwise
                                                                     : EndOfDataReply::Other;
}

} // namespace

int ReplyCode(std::string_view reply)
{
    std::size_t at = 0;
    while (at < reply.size() && IsAtoiSpace(reply[at]))
        ++at;
    bool negative = false;
    if (at < reply.size() && (reply[at] == '+' || reply[at] == '-')) {
        negative = reply[at] == '-';
        ++at;
    }
    long long value = 0;
    for (; at < reply.size() && IsDigit(reply[at]); ++at) {
        value = value * 10 + (reply[at] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

bool IsContinuationLine(std::string_view line)
{
    return line.size() >= 4 && IsDigit(line[0]) && IsDigit(line[1]) && IsDigit(line[2]) && line[3] == '-';
}

bool IsSenderRefusedReply(std::string_view reply)
{
    return StartsWith(reply, "554 5.1.0");
}

bool IsRefusalOfOneMail(std::string_view reply)
{
    const int code = FinalStatus(reply).code;
    return code >= 400 && code < 600 && code != 421;
}

RecipientReply ClassifyRecipientReply(std::string_view r)
{
    // Every text looked for here holds "55" or "501": a reply with neither
    // (the usual "250 2.1.5 Ok") is passed by two searches.
    if (Contains(r, "55") || Contains(r, "501")) {
        if (StartsWith(r, "550 5.1.1")
            || Contains(r, "550 5.7.1 Requested action not taken: mailbox not available")
            || Contains(r, "501 5.5.4 Invalid Address")
            || Contains(r, "550 Invalid recipient/sender mailing address")
            || (Contains(r, "550 5.7.1") && Contains(r, "Unable to relay for"))
            || (Contains(r, "550") && Contains(r, "No such user"))
            || (Contains(r, "550 5.5.0") && Contains(r, "no such recipient")))
            return RecipientReply::UnknownRecipient;
        if (StartsWith(r, "553 5.1.8"))
            return RecipientReply::SenderDomainRefused;
    }
    // Bad destination mailbox, its address's syntax, moved away, or not
    // found by the address lookup (Exchange's 5.1.10); bad sender's system.
    const EnhancedStatus status = FinalStatus(r);
    if (IsPermanent(status, 1, 1) || IsPermanent(status, 1, 3) || IsPermanent(status, 1, 6)
        || IsPermanent(status, 1, 10))
        return RecipientReply::UnknownRecipient;
    if (IsPermanent(status, 1, 8))
        return RecipientReply::SenderDomainRefused;
    if (ReplyCode(r) == 250)
        return RecipientReply::Accepted;
    return ClassifyUnlistedRecipientReply(status);
}

EndOfDataReply ClassifyEndOfDataReply(std::string_view r)
{
    // Message too big for the system, or longer than the administrative limit.
    const EnhancedStatus status = FinalStatus(r);
    const bool tooLarge = IsPermanent(status, 3, 4) || IsPermanent(status, 2, 3);
    // Every text looked for below holds "55" or "421": a reply with neither
    // (the usual "250 2.0.0 Ok: queued") is passed by two searches.
    if (!tooLarge && !Contains(r, "55") && !Contains(r, "421"))
        return RefusedForGood(status.code, r);
    if (StartsWith(r, "552 4.3.1") || StartsWith(r, "552 Message size") || Contains(r, "550 5.7.1 Mail to big")
        || Contains(r, "550 5.7.1 Mail too big") || tooLarge)
        return EndOfDataReply::TooLarge;
    const bool policy = Contains(r, "550 5.7.1");
    if ((policy && Contains(r, "has been blocked by")) || (policy && Contains(r, "Blocked by"))
        || (policy && Contains(r, "Rejected - listed"))
        || (policy && Contains(r, "Sender ID") && Contains(r, "Not Permitted"))
        || Contains(r, "550 Your message was not delivered for policy reasons")
        || Contains(r, "550 5.7.1 Rejected - message has spam signature")
        || Contains(r, "421 4.1.0 Dropping connection due to an error on this server")
        || (Contains(r, "554 5.7.1") && Contains(r, "Message cannot be accepted")))
        return EndOfDataReply::Blocked;
    if (policy && (Contains(r, "Requested action not taken: message refused") || Contains(r, "message/partial")))
        return EndOfDataReply::RefusedContent;
    return RefusedForGood(status.code, r);
}

} // namespace kavrin::delivery
