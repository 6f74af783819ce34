// Syslog datagrams: the exact message of each severity, a text that is
// data and never a format, the cut at the RFC's size, and a system without
// a syslog socket.
#include "platform/syslog/SyslogDatagram.h"
#include "tests/support/SyslogPeer.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using kavrin::SendSyslogDatagram;
using kavrin::SyslogSeverity;
using kavrin::test::SyslogPeer;
using kavrin::test::TempFolder;

// Takes the month as people count it and shifts it to tm's zero base, so At(3, 21, ...) stores
// tm_mon 2 and prints as "Mar". The year is fixed because no expected datagram shows one. Nothing
// normalises the value, so tm_wday and tm_yday stay 0.
std::tm At(int month, int day, int hour, int minute, int second)
{
    std::tm when{};
    when.tm_year = 2005 - 1900;
    when.tm_mon = month - 1;
    when.tm_mday = day;
    when.tm_hour = hour;
    when.tm_min = minute;
    when.tm_sec = second;
    return when;
}

TEST(SyslogDatagram, OneMessageOfEachSeverity)
{
    TempFolder folder;
    SyslogPeer peer(folder / "log");
    // The number in angle brackets is facility times 8 plus severity. With facility 3 (daemon),
    // information is 24 + 6 = 30, warning 28 and error 27. A one-digit day is padded with a space,
    // a one-digit hour with a zero.
    const struct {
        SyslogSeverity severity;
        std::tm when;
        std::string text;
        std::string datagram;
    } cases[] = {
        {SyslogSeverity::Information, At(3, 21, 14, 30, 0), "Kavrin Dienst gestartet",
         "<30>Mar 21 14:30:00 KavrinSrv[4242]: Kavrin Dienst gestartet"},
        {SyslogSeverity::Warning, At(1, 1, 0, 0, 9), "Einwahl zum Internet schlug fehl",
         "<28>Jan  1 00:00:09 KavrinSrv[4242]: Einwahl zum Internet schlug fehl"},
        {SyslogSeverity::Error, At(12, 9, 23, 5, 59), "SetServiceStatus",
         "<27>Dec  9 23:05:59 KavrinSrv[4242]: SetServiceStatus"},
        // A server's reply is data: no format, no line of its own.
        {SyslogSeverity::Warning, At(7, 4, 8, 7, 6), "Grund: -ERR %s%n%x\r\nKavrinSrv[1]: fake\x01\x7F!",
         "<28>Jul  4 08:07:06 KavrinSrv[4242]: Grund: -ERR %s%n%x\\r\\nKavrinSrv[1]: fake\\x01\\x7F!"},
        {SyslogSeverity::Information, At(3, 21, 14, 30, 0), "", "<30>Mar 21 14:30:00 KavrinSrv[4242]: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(SendSyslogDatagram(peer.Path().c_str(), c.severity, "KavrinSrv", 4242, c.when, c.text));
        EXPECT_EQ(peer.Receive(2000), c.datagram);
    }
}

TEST(SyslogDatagram, ALongTextIsCutWholeCharactersWithinTheLimit)
{
    TempFolder folder;
    SyslogPeer peer(folder / "log");
    std::string text;
    for (int i = 0; i < 1000; ++i)
        text += "ä€"; // two and three bytes: a cut could fall inside either
    // The text repeats every five bytes, with character boundaries at offsets 0 and 2. The
    // prefixes shift the cut by 0, 1 and 2 bytes, and of three neighbouring offsets at least one
    // lies inside a character, whatever the header's length.
    for (const std::string& prefix : {std::string(), std::string("x"), std::string("xy")}) {
        ASSERT_TRUE(SendSyslogDatagram(peer.Path().c_str(), SyslogSeverity::Warning, "KavrinSrv", 1, At(3, 21, 1, 2, 3),
                                       prefix + text));
        const auto datagram = peer.Receive(2000);
        ASSERT_TRUE(datagram);
        EXPECT_LE(datagram->size(), kavrin::kSyslogMessageLimit);
        // Dropping a split character costs at most two bytes, when only the last byte of a "€" did
        // not fit.
        EXPECT_GE(datagram->size(), kavrin::kSyslogMessageLimit - 2);
        const std::string body = datagram->substr(datagram->find("]: ") + 3);
        EXPECT_EQ(body, (prefix + text).substr(0, body.size()));
        // In UTF-8 "ä" ends in 0xA4 and "€" in 0xAC, and neither byte occurs earlier in either
        // character.
        const auto last = static_cast<unsigned char>(body.back());
        EXPECT_TRUE(last == 0xA4 || last == 0xAC) << "cut inside a character";
    }
}

TEST(SyslogDatagram, NoSyslogSocketIsNoError)
{
    TempFolder folder;
    EXPECT_FALSE(SendSyslogDatagram((folder / "nothing-here").c_str(), SyslogSeverity::Error, "KavrinSrv", 1,
                                    At(1, 1, 0, 0, 0), "lost"));
    // 200 characters exceed what sun_path in a Unix socket address holds, so this path fails on
    // its length, not on a missing file.
    EXPECT_FALSE(SendSyslogDatagram(std::string(200, 'x').c_str(), SyslogSeverity::Error, "KavrinSrv", 1,
                                    At(1, 1, 0, 0, 0), "lost"));

    ::unsetenv("KAVRIN_SYSLOG_SOCKET");
    EXPECT_EQ(kavrin::SyslogSocketPath(), "/dev/log");
    ::setenv("KAVRIN_SYSLOG_SOCKET", "/run/test/log", 1);
    // The changed variable must show at once, so the path may not be cached from the call before.
    EXPECT_EQ(kavrin::SyslogSocketPath(), "/run/test/log");
    ::unsetenv("KAVRIN_SYSLOG_SOCKET");
}

} // namespace
