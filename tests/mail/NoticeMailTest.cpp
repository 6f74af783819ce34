// The mails the service writes itself declare what they hold: UTF-8 text
// sent as 8bit, and header values beyond ASCII as encoded words, so a mail
// client shows the German texts (and the umlauts of a mail's subject) right.
#include "core/Dialog_with_Logfile_and_Trigger.h"
#include "core/codec/EncodedWords.h"
#include "core/config/Kavrin_Configuration.h"
#include "core/textfile/CodePageText.h"
#include "mail/av/AlertMail.h"
#include "mail/delivery/WarningMails.h"
#include "mail/message/NoticeMail.h"
#include "mail/message/cMessage.h"
#include "tests/mail/MessageTestFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kavrin::test {
namespace {

using ::testing::HasSubstr;

bool IsAscii(std::string_view text)
{
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// The value of the first header line that starts with name.
std::string HeaderValue(const std::string& mail, const std::string& name)
{
    const auto at = mail.find("\r\n" + name);
    if (at == std::string::npos)
        return "<none>";
    const auto start = at + 2 + name.size();
    return mail.substr(start, mail.find("\r\n", start) - start);
}

std::string Repeated(const std::string& text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

TEST(NoticeMail, HeaderWordsAreEncodedOnlyWhenNeededAndReadBackWhole)
{
    const struct {
        std::string text;
        std::string encoded; // "" when only the round trip is checked
    } cases[] = {
        {"Achtung Virus entdeckt!", "Achtung Virus entdeckt!"},
        {"Grüße", "=?UTF-8?Q?Gr=C3=BC=C3=9Fe?="},
        {"Blacklisted - Betreff enthält 'überraschung'", ""},
        {std::string(40, 'x') + " Überprüfung " + Repeated("ä", 30) + " Ende", ""},
        {"a=?b?= c_d?", ""},
    };
    for (const auto& c : cases) {
        const std::string encoded = EncodeHeaderWords(c.text);
        if (!c.encoded.empty()) {
            EXPECT_EQ(encoded, c.encoded);
        }
        EXPECT_TRUE(IsAscii(encoded)) << encoded;
        EXPECT_EQ(encoded.find_first_of("\r\n"), std::string::npos);
        // Words of at most 75 characters, never a UTF-8 sequence cut.
        std::size_t start = 0;
        while (start < encoded.size()) {
            const auto end = std::min(encoded.find(' ', start), encoded.size());
            EXPECT_LE(end - start, 75u) << encoded;
            start = end + 1;
        }
        EXPECT_EQ(DecodeEncodedWords(encoded), c.text) << encoded;
    }
}

TEST(NoticeMail, TheFrameDeclaresUtf8TextAndEncodesTheSubject)
{
    const std::string head = NoticeMailOpening("a@firma.test", "b@firma.test", "Date: x\r\n", "sep", "Prüfung für Müller");
    const std::string subject = HeaderValue(head, "Subject: ");
    EXPECT_TRUE(IsAscii(subject)) << subject;
    EXPECT_EQ(DecodeEncodedWords(subject), "Prüfung für Müller");
    EXPECT_THAT(head, HasSubstr("--sep\r\nContent-Type: text/plain; charset=utf-8\r\n"
                                "Content-Transfer-Encoding: 8bit\r\n\r\n"));
    EXPECT_THAT(AttachedMailPartHead("sep", "m.eml"), HasSubstr("Content-Transfer-Encoding: 8bit\r\n"));
}

// The alert carries texts of the infected mail and of the engine: whatever
// their bytes, the text part is valid UTF-8 as it declares.
TEST(NoticeMail, TheAlertTextIsUtf8WhateverTheMailAndTheEngineBrought)
{
    MessageTestFolder folder;
    Kavrin_Configuration config;
    config.Virus_Operator = "virus@firma.test";
    cMessage infected;
    infected.m_strFrom = "m\xFCller@example.org";
    infected.m_strTo = "anna@firma.test";
    infected.m_strSubject = "=?iso-8859-1?q?gr=fc=dfe?= und \xE4rger";
    infected.m_strVirusName = "Eicar-Test-Signature";
    const std::string head = av::AlertMailHead(config, infected, "sep", "Scanning file /tmp/\xE9t\xE9.eml\nInfected\n");
    EXPECT_TRUE(text::IsValidUtf8(head));
    EXPECT_THAT(head, HasSubstr("Befallene Email kam von....: müller@example.org\r\n"));
    EXPECT_THAT(head, HasSubstr("mit Betreff................: grüße und ärger\r\n"));
    EXPECT_THAT(head, HasSubstr("Scanning file /tmp/été.eml\r\n"));
    EXPECT_THAT(head, HasSubstr("Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n"));
}

TEST(NoticeMail, WarningMailsDeclareTheirText)
{
    MessageTestFolder folder;
    const auto warning = delivery::BuildCopyFailedWarning("postmaster@firma.test", "0001.msg", "BADMAIL",
                                                          "Grund", "Datei \xE4nderung fehlgeschlagen");
    const std::string mail = MessageTestFolder::Read(warning->GetFileName());
    const auto headerEnd = mail.find("\r\n\r\n");
    ASSERT_NE(headerEnd, std::string::npos);
    const std::string header = mail.substr(0, headerEnd + 2);
    EXPECT_THAT(header, HasSubstr("MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n"
                                  "Content-Transfer-Encoding: 8bit\r\n"));
    EXPECT_TRUE(text::IsValidUtf8(mail));
    EXPECT_THAT(mail, HasSubstr("Datei änderung fehlgeschlagen"));
    warning->RemoveFile();
}

} // namespace
} // namespace kavrin::test
