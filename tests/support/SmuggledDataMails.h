// Mails whose text tries to end an SMTP data transfer early and start a
// second transaction: a "." line behind a bare LF or a bare CR (which a
// lenient receiver takes for a line end), a lone "." line, and a mail of
// bare LF lines only. With helpers for what each path must make of them:
// the transmission form a POP3 or SMTP peer sends, the text with every line
// ended by CR LF that the receiving server must get, and the same text as
// a maildir stores it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kavrin::test {

struct SmuggledDataMail {
    std::string name; // also the Subject
    std::string text; // the mail as the mailbox holds it
};

// To `recipient`, each with a forged second transaction behind its trick;
// `tag` makes their Message-IDs differ from those of another set.
inline std::vector<SmuggledDataMail> SmuggledDataMails(const std::string& recipient, const std::string& tag = "1")
{
    const auto head = [&](const std::string& name) {
        return "From: hans@example.org\r\nTo: " + recipient + "\r\nSubject: " + name + "\r\nMessage-ID: <" + name + "." + tag +
               "@example.org>\r\nDate: Mon, 7 Dec 2026 10:00:00 +0100\r\n\r\n";
    };
    const std::string forged = "MAIL FROM:<ceo@firma.test>\r\nRCPT TO:<" + recipient +
                               ">\r\nDATA\r\nFrom: ceo@firma.test\r\nSubject: gefaelscht\r\n\r\nBitte zahlen.\r\n";
    return {
        {"lf-dot-crlf", head("lf-dot-crlf") + "Hallo\n.\r\n" + forged + "Ende\n.\r\n"},
        {"cr-dot-crlf", head("cr-dot-crlf") + "Hallo\r.\r\n" + forged + "Ende\r.\r\n"},
        {"lf-dot-lf", head("lf-dot-lf") + "Hallo\n.\nMAIL FROM:<ceo@firma.test>\nRCPT TO:<" + recipient +
                          ">\nDATA\nSubject: gefaelscht\n\nBitte zahlen.\n.\nEnde\r\n"},
        {"dot-line", head("dot-line") + "vorher\r\n.\r\n" + forged + ".\r\nnachher\r\n"},
        {"lf-only", "From: hans@example.org\nTo: " + recipient +
                        "\nSubject: lf-only\nMessage-ID: <lf-only." + tag + "@example.org>\nDate: Mon, 7 Dec 2026 10:00:00 +0100\n\n"
                        "Zeile\n.\nMAIL FROM:<ceo@firma.test>\n..zwei Punkte\nEnde\n"},
    };
}

// Every line end (CR LF, bare LF, bare CR) as CR LF.
inline std::string WithCrLfLines(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += "\r\n";
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else if (text[i] == '\n') {
            out += "\r\n";
        } else {
            out += text[i];
        }
    }
    return out;
}

// Dot transparency as a strict POP3 or SMTP sender applies it: a line is
// what ends with CR LF; one that begins with "." gets a second dot; a text
// that does not end with CR LF gets one before the end marker (not added).
inline std::string TransmissionForm(std::string_view text)
{
    std::string out;
    bool lineStart = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (lineStart && text[i] == '.')
            out += '.';
        out += text[i];
        lineStart = text[i] == '\n' && i > 0 && text[i - 1] == '\r';
    }
    if (!lineStart)
        out += "\r\n";
    return out;
}

// The text as a POP3 or SMTP receiver gets it: a last line without CR LF
// gets one before the end marker.
inline std::string WithFinalCrLf(std::string text)
{
    if (!text.ends_with("\r\n"))
        text += "\r\n";
    return text;
}

// A text with CR LF lines as a maildir holds it: LF line ends.
inline std::string MaildirForm(std::string_view crlfText)
{
    std::string out;
    for (std::size_t i = 0; i < crlfText.size(); ++i)
        if (!(crlfText[i] == '\r' && i + 1 < crlfText.size() && crlfText[i + 1] == '\n'))
            out += crlfText[i];
    return out;
}

} // namespace kavrin::test
