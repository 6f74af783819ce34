// The visible form of log text, wherever in a long line the character
// to be shown otherwise stands.
#include "platform/signalsafe/LogSafeText.h"

#include <gtest/gtest.h>

#include <string>

TEST(LogSafeText, OnlyTheCharacterToBeShownChangesWhereverItStands)
{
    // The edges of printable ASCII on both sides, a raw Latin-1 byte, a
    // valid umlaut, a line separator.
    const struct {
        std::string raw;
        std::string shown;
    } marks[] = {
        {"\n", "\\n"},   {"\x1f", "\\x1F"}, {" ", " "},     {"~", "~"},
        {"\x7f", "\\x7F"}, {"\x80", "\\x80"}, {"\xFC", "\\xFC"}, {"\xC3\xBC", "\xC3\xBC"},
        {"\xE2\x80\xA8", "\\u2028"},
    };
    for (std::size_t length = 1; length <= 70; ++length) {
        for (std::size_t at = 0; at < length; ++at) {
            for (const auto& m : marks) {
                const std::string before(at, 'a');
                const std::string after(length - at - 1, 'z');
                ASSERT_EQ(kavrin::LogSafe(before + m.raw + after), before + m.shown + after)
                    << "length " << length << ", at " << at;
            }
        }
    }
}
