// The UTF-8 check over texts that are ASCII up to a character of any
// length, valid or not, wherever it stands.
#include "core/textfile/CodePageText.h"

#include <gtest/gtest.h>

#include <string>

TEST(CodePageText, Utf8IsCheckedWhereverItsFirstOtherByteStands)
{
    const struct {
        std::string bytes;
        bool valid;
    } marks[] = {
        {"\xC3\xBC", true},        {"\xE2\x82\xAC", true}, {"\xF0\x9D\x84\x9E", true}, {std::string(1, '\0'), true},
        {"\x7F", true},            {"\xFC", false},        {"\x80", false},            {"\xC0\xAF", false},
        {"\xED\xA0\x80", false},   {"\xE2\x82", false},    {"\xF4\x90\x80\x80", false},
    };
    for (std::size_t at = 0; at < 40; ++at) {
        for (const std::size_t after : {0u, 1u, 9u, 17u}) {
            for (const auto& m : marks) {
                const std::string text = std::string(at, 'a') + m.bytes + std::string(after, 'z');
                ASSERT_EQ(kavrin::text::IsValidUtf8(text), m.valid) << testing::PrintToString(text);
            }
        }
    }
    EXPECT_TRUE(kavrin::text::IsValidUtf8(""));
}
