// Address, IPv4 and control-character scanning of header text and replies.
#include "core/address/AddressScan.h"
#include "core/address/IpAddressScan.h"
#include "core/address/RemoveControlChars.h"

#include <gtest/gtest.h>

namespace {

TEST(AddressScan, FindsAddressesInEveryShape)
{
    const struct {
        const char* text;
        const char* found; // ExtractAddressesAsString
    } cases[] = {
        {"\"Doe, John\" <John.Doe@Example.COM>", "john.doe@example.com "},
        {"mailto:info@example.org", "info@example.org "},
        {"a+b=c@example.org", "a+b=c@example.org "},
        {"+abc@example.org=", "abc@example.org "},
        {"a@b.org, c@d.net; e@f.de", "a@b.org c@d.net e@f.de "},
        {"x@y.org x@y.org", "x@y.org x@y.org "},
        {"from mx.example.net ([192.0.2.1]) by host for <u@example.com>; Tue, 7 Mar 2006", "u@example.com "},
        // not addresses
        {"user@localhost", ""},
        {"end of sentence x@example.org.", ""},
        {"x@example-", ""},
        {"x@example.org_", ""},
        {"x@.example.org", ""},
        {"a@@b.org", ""},
        {"a@b.org@c.org", ""},
        {".a@b.org", ""},
        {"a.@b.org", ""},
        {"-a@b.org", ""},
        {"a_@b.org", ""},
        {"@b.org a@", ""},
        {"Peter M\xC3\xBCller", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExtractAddressesAsString(c.text), c.found) << c.text;
}

TEST(AddressScan, AppendsToTheCallersList)
{
    std::vector<std::string> list{"kept@example.org"};
    ExtractAddresses("To: <A@B.de>, c@d.de", list);
    EXPECT_EQ(list, (std::vector<std::string>{"kept@example.org", "a@b.de", "c@d.de"}));
    std::string text = "old";
    // Unlike the list form above, the string form replaces its target, even when nothing is found.
    ExtractAddressesToString("no address here", text);
    EXPECT_EQ(text, "");
}

TEST(AddressScan, FirstDomain)
{
    const struct {
        const char* text;
        const char* domain;
    } cases[] = {
        {"Peter <Peter@Mail.Example.COM>", "mail.example.com"},
        {"x@host, y@example.org", "example.org"},
        {"+x@example.org", "example.org"},
        {"a@b.org. c@d.net", "d.net"},
        {"no address", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExtractFirstDomain(c.text), c.domain) << c.text;
}

TEST(IpAddressScan, FindsDottedQuadsOnly)
{
    const struct {
        const char* text;
        std::vector<std::string> found;
    } cases[] = {
        {"from host.example.net (host.example.net [192.0.2.44]) by mx; 10.12.2006", {"192.0.2.44"}},
        {"256.1.1.1 1.2.3 1.2.3.4.5 1..2.3.4", {}},
        {"v1.2.3.4 and 010.0.0.1", {"1.2.3.4", "010.0.0.1"}},
        {"[10.0.0.1] [10.0.0.1]", {"10.0.0.1", "10.0.0.1"}},
        {"255.255.255.255", {"255.255.255.255"}},
        {"99999999999999999999.1.1.1", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> list;
        ExtractIpAddresses(c.text, list);
        EXPECT_EQ(list, c.found) << c.text;
    }
}

TEST(IpAddressScan, ReverseForBlacklistQueries)
{
    EXPECT_EQ(ReverseIpAddress("192.0.2.44"), "44.2.0.192");
    EXPECT_EQ(ReverseIpAddress("1.2.3"), "");
    EXPECT_EQ(ReverseIpAddress(".1.2.3"), "");
    EXPECT_EQ(ReverseIpAddress("1..2.3"), "");
    EXPECT_EQ(ReverseIpAddress(""), "");
    // Only the first three dots split the text, so the last part is "4.5" and moves to the front
    // unbroken.
    EXPECT_EQ(ReverseIpAddress("1.2.3.4.5"), "4.5.3.2.1");
}

TEST(RemoveControlChars, DropsControlAndHighBytes)
{
    EXPECT_EQ(RemoveControlChars("+OK ready\r\n"), "+OK ready");
    // Only the escape byte goes; the printable rest of the colour sequence, "[31m", stays.
    EXPECT_EQ(RemoveControlChars("a\tb\x1b[31mc"), "ab[31mc");
    EXPECT_EQ(RemoveControlChars("Gr\xFC\xDF" "e"), "Gre");
    // The filter works on bytes, so both bytes of the UTF-8 letter are dropped.
    EXPECT_EQ(RemoveControlChars("M\xC3\xBCller"), "Mller");
    // The explicit length carries the NUL into the call; a plain literal would end at "a".
    EXPECT_EQ(RemoveControlChars(std::string_view("a\0b", 3)), "ab");
}

} // namespace
