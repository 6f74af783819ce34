// The compiled-in string table: a sample of texts byte for byte, including
// umlauts, control characters, embedded double quotes and "$EX" expansion;
// the named ids are unique and each has its text.
#include "core/FormatResourceMessage.h"
#include "res/StringTable.h"
#include "res/TextIds.h"

#include <limits>
#include <set>

#include <gtest/gtest.h>

namespace {

struct Sample {
    int id;
    const char* text;
};

TEST(StringTable, SampleTextsAreByteExact)
{
    const Sample samples[] = {
        {TextId::ErrorCaption, "Fehler"},
        {TextId::Pop3RetrFailed, "POP3 Kommunikationsfehler bei  RETR Kommando. Fehlermeldung von POP3 Host: %s"},
        {TextId::MailboxFetchFailed, "POP3 Mail Abfrage nicht erfolgreich. Grund: "},
        {TextId::ExchangeTransferFailed, "Mail \xC3\x9C" "bertragung an $EX schlug fehl. Grund:"},
        {TextId::ReplyTimeout, "Wartezeit\xC3\xBC" "berschreitung bei Warten auf Antwort vom Host."},
        {TextId::ConnectedToService, "Verbunden mit Kavrin Dienst auf %s, Port %d.\r\n\r\n"},
        {TextId::ReadingMessage, "Lese Message %d (%d bytes)\n"},
        {TextId::RuleNeedsCondition, "Mindestens eine Bedingung mu\xC3\x9F definiert sein!"},
        {TextId::SpamByDnsList, "      Spam (IP: %s) durch Liste %s entdeckt!"},
        {TextId::RecipientUnknown, "Empf\xC3\xA4nger \"%s\" wurde von $EX als unbekannt abgelehnt! Meldung: %s "},
        {TextId::VirusFound, "Virus festgestellt: %s in Email \"%s\" von %s "},
    };
    for (const auto& s : samples) {
        const auto text = kavrin::LookupString(s.id);
        ASSERT_TRUE(text.has_value()) << "id " << s.id;
        EXPECT_EQ(*text, s.text) << "id " << s.id;
    }
    EXPECT_FALSE(kavrin::LookupString(0).has_value());
}

// Every named id is listed once and finds its text: a row added twice or a
// name left without text shows here (the table build also refuses duplicates).
TEST(StringTable, EveryIdIsUniqueAndHasText)
{
    static_assert(kavrin::TextIdsAreUnique());
    std::set<int> seen;
    for (const int id : kavrin::kAllTextIds) {
        EXPECT_TRUE(seen.insert(id).second) << "id " << id << " listed twice";
        const auto text = kavrin::LookupString(id);
        ASSERT_TRUE(text.has_value()) << "id " << id;
        EXPECT_FALSE(text->empty()) << "id " << id;
    }
    EXPECT_EQ(seen.size(), std::size(kavrin::kAllTextIds));
    // Ids between, before and after them hold nothing.
    for (int id = -2; id <= *seen.rbegin() + 2; ++id) {
        if (seen.count(id) == 0) {
            EXPECT_FALSE(kavrin::LookupString(id).has_value()) << "id " << id;
        }
    }
    EXPECT_FALSE(kavrin::LookupString(std::numeric_limits<int>::max()).has_value());
    EXPECT_FALSE(kavrin::LookupString(std::numeric_limits<int>::min()).has_value());
}

TEST(StringTable, ExchangeTextsFormatted)
{
    EXPECT_EQ(FormatResourceMessage(TextId::ExchangeStoppedReceiving, 4711), "Exchange beendete unerwartet den Mailempfang nach 4711 bytes.");
    EXPECT_EQ(FormatResourceMessage(TextId::RecipientUnknown, "a@b.de", "550 5.1.1 unknown"),
              "Empf\xC3\xA4nger \"a@b.de\" wurde von Exchange als unbekannt abgelehnt! Meldung: 550 5.1.1 unknown ");
}

} // namespace
