// The Message-ID text a fetched mail and a stray file taken into the queue
// both keep: the duplicate suppression sees a mail fetched twice only when
// both texts are made alike.
#include "mail/fetch/MessageSwitches.h"

#include <gtest/gtest.h>

#include <string>

TEST(CleanMessageId, ControlAnd8BitBytesBecomeBlanksAndTheEndsLoseTheirWhiteSpace)
{
    const struct {
        std::string id;
        std::string clean;
    } cases[] = {
        {"<a@b> ", "<a@b>"},
        {" \t<a@b>", "<a@b>"},
        {"<a@b>", "<a@b>"},
        {"<a\x01@\x7f" "b\xe4>", "<a @\x7f" "b >"},
        {"\r\n<a@b>\x1b", "<a@b>"},
        {"<a@b> <c@d> ", "<a@b> <c@d>"},
        {" \x01\xff ", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.id));
        std::string id = c.id;
        kavrin::CleanMessageId(id);
        EXPECT_EQ(id, c.clean);
    }
}
