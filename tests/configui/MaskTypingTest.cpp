// The masked time and date fields' typing rules, key by key.
#include "configui/logic/MaskTyping.h"

#include <gtest/gtest.h>

namespace kavrin::configui {
namespace {

MaskTyping TimeTyping()
{
    MaskTyping t;
    t.SetMask("00:00", "__:__", std::nullopt);
    return t;
}

std::string Ascii(const std::u32string& text) { return std::string(text.begin(), text.end()); }

// Types keys one by one into field; returns how many were refused.
int TypeAll(MaskTyping& typing, MaskField& field, std::u32string_view keys)
{
    int refused = 0;
    for (const char32_t c : keys)
        refused += typing.Type(field, c) == MaskTyping::Result::Refused;
    return refused;
}

TEST(MaskTyping, TimeKeysGiveTheTextWithTheSeparatorTypedForTheUser)
{
    struct Case {
        std::u32string keys;
        const char* text;
        int refused;
    };
    const Case cases[] = {
        {U"1230", "12:30", 0},
        {U"6", "", 1},        // an hour cannot begin above 4
        {U"4759", "47:59", 0}, // the typing limits allow it; reading refuses it
        {U"0906", "09:06", 0}, // "6" is taken at the last place...
        {U"096", "09:", 1},    // ...but not as the first minute digit
        {U"12301", "12:30", 1}, // a sixth character
        {U"1a", "1", 1},
        {U"12:30", "12:30", 1}, // the typed ":" finds a digit place
    };
    for (const Case& c : cases) {
        MaskTyping typing = TimeTyping();
        MaskField field;
        EXPECT_EQ(TypeAll(typing, field, c.keys), c.refused) << Ascii(c.keys);
        EXPECT_EQ(Ascii(field.text), c.text) << Ascii(c.keys);
    }
}

TEST(MaskTyping, TypingOvertypesAndAtTheSeparatorWritesItFirst)
{
    MaskTyping typing = TimeTyping();
    MaskField field{U"12:30", 2, 2};
    EXPECT_EQ(typing.Type(field, U'4'), MaskTyping::Result::Accepted);
    EXPECT_EQ(Ascii(field.text), "12:40");
    EXPECT_EQ(field.selEnd, 4);

    // A selection collapses to its start and one character is overtyped.
    field = {U"12:30", 0, 4};
    EXPECT_EQ(typing.Type(field, U'0'), MaskTyping::Result::Accepted);
    EXPECT_EQ(Ascii(field.text), "02:30");
    EXPECT_EQ(field.selStart, 1);
    EXPECT_EQ(field.selEnd, 1);
}

TEST(MaskTyping, BackspacePutsBackTheReferenceTextOrIsRefused)
{
    MaskTyping typing = TimeTyping();
    MaskField field{U"12:30", 5, 5};
    EXPECT_EQ(typing.Type(field, U'\b'), MaskTyping::Result::Refused); // no reference text
    EXPECT_EQ(Ascii(field.text), "12:30");

    typing.SetReference(U"08:15");
    EXPECT_EQ(typing.Type(field, U'\b'), MaskTyping::Result::Accepted);
    EXPECT_EQ(Ascii(field.text), "12:35");
    EXPECT_EQ(field.selEnd, 4);
    field.selStart = 1;
    EXPECT_EQ(typing.Type(field, U'\b'), MaskTyping::Result::Refused); // a selection
}

TEST(MaskTyping, SecondDigitLimitsFollowTheReferenceText)
{
    MaskTyping typing = TimeTyping();
    typing.SetHourLimit(23);
    typing.SetReference(U"20:50");
    MaskField field;
    EXPECT_EQ(TypeAll(typing, field, U"2"), 0);
    EXPECT_EQ(typing.Type(field, U'4'), MaskTyping::Result::Refused); // 2 then at most 3
    EXPECT_EQ(TypeAll(typing, field, U"3"), 0);
    EXPECT_EQ(typing.Type(field, U'6'), MaskTyping::Result::Refused);

    MaskTyping date;
    date.SetDateLimits(true);
    date.SetMask("00/00/0000", "__/__/____", std::nullopt);
    date.SetReference(U"31/12/2024");
    field = {};
    EXPECT_EQ(TypeAll(date, field, U"4"), 1);
    EXPECT_EQ(TypeAll(date, field, U"32"), 1); // a day of 3x ends at 1
    EXPECT_EQ(TypeAll(date, field, U"1"), 0);
    EXPECT_EQ(TypeAll(date, field, U"2"), 1);  // a month begins with 0 or 1
    EXPECT_EQ(TypeAll(date, field, U"13"), 1); // and 1x ends at 2
    EXPECT_EQ(Ascii(field.text), "31/1");
}

TEST(MaskTyping, APlaceholderOfAnotherLengthIsDroppedAndNoSeparatorIsTyped)
{
    MaskTyping typing;
    typing.SetMask("00:00", "__", std::nullopt);
    EXPECT_TRUE(typing.masking());
    EXPECT_EQ(typing.placeholder(), "");
    MaskField field;
    EXPECT_EQ(TypeAll(typing, field, U"12"), 0);
    EXPECT_EQ(typing.Type(field, U'3'), MaskTyping::Result::Refused); // ':' of the mask takes nothing
    EXPECT_EQ(Ascii(field.text), "12");

    typing.SetMask(std::nullopt, std::nullopt, std::nullopt);
    EXPECT_FALSE(typing.masking());
    EXPECT_EQ(TypeAll(typing, field, U"x"), 0);
    EXPECT_EQ(Ascii(field.text), "12x");
}

TEST(MaskTyping, MaskCharactersAndValidCharacters)
{
    struct Case {
        const char* mask;
        const char* valid;
        char32_t c;
        bool accepted;
    };
    const Case cases[] = {
        {"L", "", U'a', true},  {"L", "", U'1', false}, {"?", "", U' ', true},  {"A", "", U'7', true},
        {"A", "", U' ', false}, {"a", "", U' ', true},  {"&", "", U'%', true},  {"#", "", U'-', true},
        {"9", "", U'x', false}, {"x", "", U'x', false}, {"0", "x", U'x', true},
    };
    for (const Case& c : cases) {
        MaskTyping typing;
        typing.SetMask(c.mask, std::nullopt, c.valid);
        MaskField field;
        EXPECT_EQ(typing.Type(field, c.c) == MaskTyping::Result::Accepted, c.accepted)
            << c.mask << " " << static_cast<char>(c.c);
    }
}

} // namespace
} // namespace kavrin::configui
