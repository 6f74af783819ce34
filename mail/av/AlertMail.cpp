// The alert mail's head, line by line as the virus pass has always written
// it, and its four routings.
#include "mail/av/AlertMail.h"
#include "mail/av/ScanReport.h"

#include "core/FormatResourceMessage.h"
#include "core/codec/EncodedWords.h"
#include "core/config/Kavrin_Configuration.h"
#include "core/config/SettingValues.h"
#include "core/datefile/DateText.h"
#include "mail/message/NoticeMail.h"
#include "mail/message/cMessage.h"

namespace kavrin::av {
namespace {

constexpr const char* kCrLf = "\r\n";
constexpr const char* kAttachmentName = "virusmail.eml";

// A text from a mail or the engine as one line of the head: line breaks
// become blanks, so nothing can start a header or part of its own; encoded
// words are decoded and the rest made UTF-8, as the text part declares.
std::string OneLine(const std::string& raw)
{
    std::string text = DecodeEncodedWords(raw);
    for (char& c : text)
        if (c == '\r' || c == '\n')
            c = ' ';
    return text;
}

// The report's lines (ended by LF) in transmission form.
std::string ReportLines(const std::string& report)
{
    std::string lines;
    for (const std::string_view raw : SplitReportLines(report)) {
        std::string line = TextAsUtf8(raw);
        if (!line.empty() && line.front() == '.')
            line.insert(0, 1, '.');
        lines += line + kCrLf;
    }
    return lines;
}

} // namespace

std::string AlertMailHead(const Kavrin_Configuration& config, const cMessage& message, const std::string& boundary,
                          const std::string& report)
{
    std::string head = NoticeMailOpening(config.Virus_Operator,
                                         "Kavrin Virus Detection <" + config.Virus_Operator + ">", ::FormatDateHeader(),
                                         boundary, FormatResourceMessage(TextId::VirusAlertSubject));
    const auto line = [&head](const std::string& text) { head += text + kCrLf; };
    line(FormatResourceMessage(TextId::VirusAlertExplanation));
    line("");
    line(FormatResourceMessage(TextId::InfectedMailFrom) + OneLine(message.m_strFrom));
    line(FormatResourceMessage(TextId::InfectedMailTo) + OneLine(message.m_strTo));
    line(FormatResourceMessage(TextId::InfectedMailSubject) + OneLine(message.m_strSubject));
    line(FormatResourceMessage(TextId::InfectedMailVirusType) + OneLine(message.m_strVirusName));
    line("");
    line(FormatResourceMessage(TextId::VirusScannerOutputFollows));
    line("");
    head += ReportLines(report) + kCrLf;
    line("");
    head += AttachedMailPartHead(boundary, kAttachmentName);
    return head;
}

std::string NewAlertBoundary() { return "------=_NextPart_" + NextMessageNumber(); }

void RouteAlertMail(int deliverOrDivert, const std::string& virusOperator, cMessage& message)
{
    switch (deliverOrDivert) {
    case kVirusToOperator:
        message.m_bDistribute = false;
        message.m_strForwardTo = virusOperator;
        break;
    case kVirusDeliverWrappedAndCopy:
        message.m_strForwardTo += " " + virusOperator;
        message.m_strRecipients += " " + virusOperator;
        break;
    case kVirusDelete:
        message.m_bDelete = true;
        break;
    default:
        break;
    }
}

} // namespace kavrin::av
