// The compiled-in string table: a sample of texts byte for byte, including
// umlauts, control characters, embedded double quotes and "$EX" expansion.
#include "core/FormatResourceMessage.h"
#include "res/StringTable.h"

#include <gtest/gtest.h>

namespace {

struct Sample {
    int id;
    const char* text;
};

TEST(StringTable, SampleTextsAreByteExact)
{
    const Sample samples[] = {
        {4, "Fehler"},
        {42, "POP3 Kommunikationsfehler bei  RETR Kommando. Fehlermeldung von POP3 Host: %s"},
        {46, "POP3 Mail Abfrage nicht erfolgreich. Grund: "},
        {61, "Mail \xC3\x9C" "bertragung an $EX schlug fehl. Grund:"},
        {68, "Wartezeit\xC3\xBC" "berschreitung bei Warten auf Antwort vom Host."},
        {71, "Verbunden mit Kavrin Dienst auf %s, Port %d.\r\n\r\n"},
        {85, "Lese Message %d (%d bytes)\n"},
        {91, "Mindestens eine Bedingung mu\xC3\x9F definiert sein!"},
        {227, "      Spam (IP: %s) durch Liste %s entdeckt!"},
        {252, "Empf\xC3\xA4nger \"%s\" wurde von $EX als unbekannt abgelehnt! Meldung: %s "},
        {258, "Virus festgestellt: %s in Email \"%s\" von %s "},
    };
    for (const auto& s : samples) {
        const auto text = kavrin::LookupString(s.id);
        ASSERT_TRUE(text.has_value()) << "id " << s.id;
        EXPECT_EQ(*text, s.text) << "id " << s.id;
    }
    EXPECT_FALSE(kavrin::LookupString(0).has_value());
}

TEST(StringTable, ExchangeTextsFormatted)
{
    EXPECT_EQ(FormatResourceMessage(214, 4711), "Exchange beendete unerwartet den Mailempfang nach 4711 bytes.");
    EXPECT_EQ(FormatResourceMessage(252, "a@b.de", "550 5.1.1 unknown"),
              "Empf\xC3\xA4nger \"a@b.de\" wurde von Exchange als unbekannt abgelehnt! Meldung: 550 5.1.1 unknown ");
}

} // namespace
