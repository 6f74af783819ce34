/*
 * Composes the delivery's warnings as complete messages, each from a list of lines. Compose turns
 * the list into header and text and flushes it; the Build functions supply the wording, and all
 * but the one for TOOLARGE then pass the message to ToPostmaster. The reason lines are made
 * separately, so a caller picks a fixed one or quotes the server and hands it in as plain text.
 */
#include "mail/delivery/WarningMails.h"

#include "core/codec/EncodedWords.h"
#include "core/datefile/DateText.h"
#include "mail/message/NoticeMail.h"
#include "mail/message/cMessage.h"

#include <initializer_list>

namespace kavrin::delivery {

namespace {

// Lines without line end; the Date line brings its own. The header ends at
// the first empty line, where the text's declaration (UTF-8, 8bit) goes in:
// file names and failure texts may hold any character.
std::unique_ptr<cMessage> Compose(std::initializer_list<std::string> lines)
{
    auto message = std::make_unique<cMessage>();
    message->m_nKind = 0;
    bool inHeader = true;
    for (const auto& line : lines) {
        // The declaration lines are added first, then this same empty line is written below and
        // closes the header. Later empty lines are ordinary text; a list without one would get no
        // declaration.
        if (inHeader && line.empty()) {
            inHeader = false;
            for (const char* declaration : {kMimeVersionLine, kPlainTextUtf8Line, kEightBitLine})
                message->AddText(std::string(declaration) + "\r\n");
        }
        // A line that already ends in CRLF is passed on unchanged, without conversion to UTF-8.
        // The size test comes first because size() - 2 would wrap for a shorter line and compare
        // would throw.
        if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0)
            message->AddText(line);
        else
            message->AddText((inHeader ? line : TextAsUtf8(line)) + "\r\n");
    }
    message->FlushLines();
    return message;
}

// Both fields belong together: distribution is switched off and the forwarding address takes its
// place.
void ToPostmaster(cMessage& message, const std::string& postmaster)
{
    message.m_bDistribute = false;
    message.m_strForwardTo = postmaster;
}

// The folder name appears in the subject and in the text, but only the text takes it from
// `folder`; a caller must pass a subject that names the same one. The subject brings its field
// name and no line end.
std::unique_ptr<cMessage> MovedWarning(const std::string& postmaster, const std::string& fileName,
                                       const char* subject, const std::string& reasonLine, const char* folder)
{
    return Compose({
        "To: " + postmaster,
        "From: Your Kavrin software <" + postmaster + ">",
        ::FormatDateHeader(),
        subject,
        "",
        "Hi, this is your Kavrin software",
        "",
        reasonLine,
        "Kavrin moved the email file " + fileName + " into the Kavrin\\" + folder + " folder.",
        "You can ignore this message or check out the downloaded mail by double-clicking it open into Outlook.",
    });
}

} // namespace

const char* BadmailReasonLine(BadmailReason reason)
{
    switch (reason) {
    case BadmailReason::NoSender:
        return "Your Exchange server did not accept an incoming email because it specified no recipient.";
    case BadmailReason::Recipient:
        return "Your Exchange server did not accept an incoming email because of the email recipient.";
    case BadmailReason::BlockedAddress:
        return "Your Exchange server did not accept an incoming email because it contains a blocked IP address in "
               "the mail header.";
    case BadmailReason::Spam:
        return "Your Exchange server did not accept an incoming email because it is judged to be spam.";
    }
    // A value outside the enumeration gives an empty string and not null, so a std::string can be
    // made from the result in every case.
    return "";
}

std::string RefusedReplyReasonLine(const std::string& reply)
{
    // A mail line holds 998 bytes at most; a server's reply may be longer.
    constexpr std::size_t kMaxQuoted = 800;
    // The opening words take 68 bytes, so a reply of 1000 bytes gives 68 + 800 + 4 = 872, below
    // the limit before any conversion to UTF-8. A reply of exactly 800 bytes is quoted whole.
    std::string line = "Your Exchange server did not accept an incoming email and answered: ";
    if (reply.size() > kMaxQuoted)
        line.append(reply, 0, kMaxQuoted).append(" ...");
    else
        line += reply;
    return line;
}

std::unique_ptr<cMessage> BuildBadmailWarning(const std::string& postmaster, const std::string& fileName,
                                              const std::string& reasonLine)
{
    auto warning = MovedWarning(postmaster, fileName,
                                "Subject: WARNING: Kavrin moved incoming email to BADMAIL folder", reasonLine,
                                "BADMAIL");
    ToPostmaster(*warning, postmaster);
    return warning;
}

std::unique_ptr<cMessage> BuildTooLargeWarning(const std::string& postmaster, const std::string& fileName)
{
    return MovedWarning(postmaster, fileName,
                        "Subject: WARNING: Kavrin moved large incoming email to TOOLARGE folder",
                        kTooLargeReasonLine, "TOOLARGE");
}

// `reasonLine` tells why the mail was refused, `failure` why it could not be stored; the full stop
// after `failure` is added here. The text promises that the mail stays queued, which the caller
// has to see to. `folderName` also enters the subject, and header lines are not converted, so it
// should be plain ASCII.
std::unique_ptr<cMessage> BuildCopyFailedWarning(const std::string& postmaster, const std::string& fileName,
                                                 const std::string& folderName, const std::string& reasonLine,
                                                 const std::string& failure)
{
    auto warning = Compose({
        "To: " + postmaster,
        "From: Your Kavrin software <" + postmaster + ">",
        ::FormatDateHeader(),
        "Subject: WARNING: Kavrin could not move incoming email to " + folderName + " folder",
        "",
        "Hi, this is your Kavrin software",
        "",
        reasonLine,
        "Kavrin could not store the email file " + fileName + " in the Kavrin\\" + folderName + " folder: "
            + failure + ".",
        "The email stays in the Kavrin queue and is tried again in the next mail cycle.",
        "Please check the " + folderName + " folder (free space, permissions, a file of the same name).",
    });
    ToPostmaster(*warning, postmaster);
    return warning;
}

// Only the name of the vanished file is used, as text; nothing here tries to open it.
std::unique_ptr<cMessage> BuildConsistencyWarning(const std::string& postmaster, const std::string& fileName)
{
    auto warning = Compose({
        "To: " + postmaster,
        "From: Kavrin consistency check <" + postmaster + ">",
        ::FormatDateHeader(),
        "Subject: WARNING: Kavrin detected missing Message file",
        "",
        "While downloading an email to the message file " + fileName,
        "the message file suddenly disappeared.",
        "",
        "WARNING: This normally means a virus scanner that is active on your Kavrin machine found a virus.",
        "in one of the emails downloaded and deleted the file.",
        "Please investigate this. We recommend excluding the Kavrin folder from your virus scanner to keep this "
        "from happening.",
        "You can also normally ignore this message safely and create an outlook rule to move it to some folder "
        "for later reference.",
    });
    ToPostmaster(*warning, postmaster);
    return warning;
}

} // namespace kavrin::delivery
