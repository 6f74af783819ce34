/*
 * Checks how texts are built from a format and arguments: which conversions are understood, what
 * missing or null input gives, and how long a result may become. FormatText cuts its result at
 * 1023 bytes without splitting a UTF-8 character, while FormatComposed keeps the whole text.
 * FormatResourceMessage takes its format by id and is cut at the same length. The integer
 * conversions are compared with snprintf, so the C library is the reference for them.
 */
#include "core/FormatResourceMessage.h"
#include "core/FormatText.h"
#include "core/ccException.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>

TEST(FormatText, ConversionsOfTheLogTexts)
{
    struct Case {
        std::string got, want;
    };
    // The type of the argument need not fit the conversion: "%d" with 3.9 gives 3, and "%s" takes
    // std::string and string_view directly. A missing argument leaves an empty place. A precision
    // pads numbers with zeros (7 with "%0.3d" is "007") but shortens text ("abc" with "%.2s" is
    // "ab").
    const Case cases[] = {
        {FormatText("%d bytes", 42), "42 bytes"},
        {FormatText("%0.3d", 7), "007"},
        {FormatText("%0.4d%0.2d%0.2d%0.8d.msg", 2026, 3, 9, 12), "20260309" "00000012.msg"},
        {FormatText("%.2d:%.2d", 5, 30), "05:30"},
        {FormatText("%s-%s", std::string("a"), "b"), "a-b"},
        {FormatText("%c%c", 'o', 'k'), "ok"},
        {FormatText("%ld %lu", -3L, 4UL), "-3 4"},
        {FormatText("%x", 255), "ff"},
        {FormatText("100%%"), "100%"},
        {FormatText("missing %s argument"), "missing  argument"},
        {FormatText(static_cast<const char*>(nullptr)), ""},
        {FormatText("%-4s|", "a"), "a   |"},
        {FormatText("%.2s|%5s|%s|%d", "abc", "de", std::string_view("f"), 3.9), "ab|   de|f|3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.want);
}

TEST(FormatText, LogTextsAreCutComposedDataIsNot)
{
    const std::string big(2000, 'x');
    EXPECT_EQ(FormatText("%s", big), big.substr(0, 1023));
    EXPECT_EQ(FormatComposed("%s;", big), big + ";");
}

TEST(FormatText, ArgumentTextIsNeverAFormat)
{
    // Percent signs in an argument are copied as text and not scanned again.
    EXPECT_EQ(FormatText("%s", "%s%d%n"), "%s%d%n");
}

TEST(FormatResourceMessage, ExchangePlaceholderOnlyInTemplate)
{
    EXPECT_EQ(FormatResourceMessage(TextId::MessageTooLongStored, "f.eml"),
              "FEHLER: Message ist als zu lang vom Exchangeserver abgewiesen worden und wurde als "
              "f.eml abgelegt.");
    // "$EX" is expanded in the template and not in the arguments, so a file that really is called
    // "$EX.txt" keeps its name in the message.
    EXPECT_EQ(FormatResourceMessage(TextId::FileReadWriteWarning, "$EX.txt"),
              "WARNUNG: Fehler beim Lesen oder Schreiben der Datei $EX.txt!");
    // An unknown id gives an empty text, even with arguments.
    EXPECT_EQ(FormatResourceMessage(999999, 1, "x"), "");
    EXPECT_EQ(FormatResourceMessage(TextId::MessageTooLongStored, std::string(2000, 'y')).size(), 1023u);
}

TEST(ccException, ReasonDefaults)
{
    EXPECT_EQ(ccException().GetReason(), "no reason given");
    // A null reason is taken as an empty one; the default text appears when no reason is passed at
    // all.
    EXPECT_EQ(ccException(static_cast<const char*>(nullptr)).GetReason(), "");
    EXPECT_EQ(ccException("boom").GetReason(), "boom");
}

TEST(FormatText, NullFormatWithArgumentsIsEmpty)
{
    const char* none = nullptr;
    EXPECT_EQ(FormatText(none, 1, "x"), "");
    EXPECT_EQ(FormatComposed(none, 1), "");
}

TEST(FormatText, FormatsFromOutsideAreHarmless)
{
    // Unknown conversions are shown as written and take no argument.
    EXPECT_EQ(FormatText("%n%y %d", 5), "%n%y 5");
    // Widths are capped, so a format text cannot make the result huge.
    EXPECT_EQ(FormatComposed("%2147483648d", 1).size(), 4096u);
    // A precision is an upper limit for text, so even this number, too large for an int, leaves
    // "ab" as it is.
    EXPECT_EQ(FormatComposed("%.99999999999s", "ab"), "ab");
    // 2.25 is exact in binary and lies halfway, so it rounds to the even digit, 2.2; the width of
    // 5 adds two spaces.
    EXPECT_EQ(FormatText("%5.1f|%E", 2.25, 1.0), "  2.2|1.000000E+00");
}

TEST(FormatText, CutNeverSplitsAUtf8Character)
{
    // 1022 ASCII bytes, then "ü" (2 bytes) across the cut at 1023.
    const std::string text = std::string(1022, 'a') + "\xC3\xBC" + "tail";
    EXPECT_EQ(FormatText("%s", text), std::string(1022, 'a'));
    const std::string fits = std::string(1021, 'a') + "\xC3\xBC" + "tail";
    // 1021 + 2 bytes are exactly 1023, so the character is kept whole.
    EXPECT_EQ(FormatText("%s", fits), std::string(1021, 'a') + "\xC3\xBC");
    // A three-byte character cut after its second byte.
    const std::string euro = std::string(1021, 'a') + "\xE2\x82\xAC";
    EXPECT_EQ(FormatText("%s", euro), std::string(1021, 'a'));
}

TEST(FormatText, IntegerConversionsWriteWhatPrintfWrites)
{
    // Each format with the printf format that means the same for a 64-bit
    // argument, over signed and unsigned arguments at their limits.
    struct Pair {
        const char* ours;
        const char* printf;
        bool isSigned;
    };
    const Pair pairs[] = {
        {"%d", "%lld", true},        {"%i", "%lli", true},        {"%ld", "%lld", true},
        {"%I64d", "%lld", true},     {"%.3d", "%.3lld", true},    {"%0.4d", "%0.4lld", true},
        {"%.0d", "%.0lld", true},    {"%0d", "%0lld", true},      {"%.21d", "%.21lld", true},
        {"%04d", "%04lld", true},    {"%4d", "%4lld", true},      {"%-4d|", "%-4lld|", true},
        {"%08.3d", "%08.3lld", true}, {"%-08d|", "%-08lld|", true}, {"%3.0d", "%3.0lld", true},
        {"%u", "%llu", false},       {"%x", "%llx", false},       {"%o", "%llo", false},
        {"%.0x", "%.0llx", false},   {"%.5u", "%.5llu", false},   {"%02x", "%02llx", false},
        {"%030o", "%030llo", false}, {"%+d", "%+lld", true},      {"% d", "% lld", true},
        {"%#x", "%#llx", false},     {"%X", "%llX", false},
    };
    // snprintf reads its argument as the format says, so the value must be cast to the 64-bit type
    // that "%lld" or "%llu" expects.
    const auto printed = [](const Pair& pair, auto value) {
        char text[64];
        if (pair.isSigned)
            std::snprintf(text, sizeof text, pair.printf, static_cast<long long>(value));
        else
            std::snprintf(text, sizeof text, pair.printf, static_cast<unsigned long long>(value));
        return std::string(text);
    };
    // INT64_MIN has no positive counterpart in int64_t, so it shows whether the sign is handled
    // without an overflow.
    const int64_t values[] = {0, 1, -1, 7, -42, 255, 1000000, INT32_MIN, INT64_MAX, INT64_MIN};
    for (const Pair& pair : pairs) {
        for (const int64_t value : values)
            EXPECT_EQ(FormatText(pair.ours, value), printed(pair, value)) << pair.ours << " " << value;
        // Under a signed format the cast in printed turns UINT64_MAX into -1, and FormatText must
        // print "-1" as well.
        EXPECT_EQ(FormatText(pair.ours, UINT64_MAX), printed(pair, UINT64_MAX)) << pair.ours;
    }
}
