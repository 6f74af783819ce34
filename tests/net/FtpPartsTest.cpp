// The FTP client's parts without a server: the listing reader (files,
// directories, the summary line, recent files, dates that do not exist),
// the PASV reply and the PORT argument, and the logon commands.
#include "net/ftp/FtpDataConnection.h"
#include "net/ftp/FtpListing.h"
#include "net/ftp/FtpLogonSequences.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

using namespace kavrin::ftp;

namespace {

std::time_t LocalMidnight(int year, int month, int day)
{
    // The fields of tm count years from 1900 and months from 0: 5 March 2003 is year 103, month 2,
    // day 5. The hour stays 0, which makes it midnight.
    std::tm date{};
    date.tm_year = year - 1900;
    date.tm_mon = month - 1;
    date.tm_mday = day;
    // A negative value lets mktime work out whether daylight saving time applies on that date. A
    // fixed 0 would shift summer dates by an hour in zones that have it.
    date.tm_isdst = -1;
    return std::mktime(&date);
}

} // namespace

TEST(FtpListing, LinesAreCutAtEitherLineEndAndTrimmed)
{
    // Surrounding blanks go, the empty line yields no entry, and "cut" is left out because no line
    // end follows it.
    EXPECT_EQ(CutListingLines("total 2\r\n  -rw a  \r\n\r\nlast\r\ncut"),
              (std::vector<std::string>{"total 2", "-rw a", "last"}));
    // Lines that end in LF alone are lines too.
    EXPECT_EQ(CutListingLines("one\ntwo\n"), (std::vector<std::string>{"one", "two"}));
    EXPECT_TRUE(CutListingLines("no line end").empty());
}

TEST(FtpListing, EntriesFromLongListingLines)
{
    // Noon of 10 June 2024, local time: "now" for the lines without a year.
    std::tm noon{};
    noon.tm_year = 124;
    noon.tm_mon = 5;
    noon.tm_mday = 10;
    noon.tm_hour = 12;
    noon.tm_isdst = -1;
    // A fixed moment keeps the results independent of the day the test runs. "Jun 10 14:30" is
    // later than this noon and still counts as 2024, so the year is chosen by day and not by time;
    // "Jun 11 08:00" falls into 2023. The time of day is dropped in both.
    const std::time_t now = std::mktime(&noon);

    struct Case {
        const char* line;
        const char* name; // nullptr: no entry
        // Not looked at when the name is null.
        std::time_t time;
    } cases[] = {
        {"-rw-r--r-- 1 u g 1234 Mar 5 2003 a.txt", "a.txt", LocalMidnight(2003, 3, 5)},
        {"-rw-r--r--    1 ftp      ftp        1234 Mar  5  2003 a.txt", "a.txt", LocalMidnight(2003, 3, 5)},
        {"-rw-r--r-- 1 u g 1 DEC 31 1999 upper.txt", "upper.txt", LocalMidnight(1999, 12, 31)},
        // Recent files carry a time of day: this year, or last year when
        // that day is still to come.
        {"-rw-r--r-- 1 u g 1 Jun 10 14:30 today.txt", "today.txt", LocalMidnight(2024, 6, 10)},
        {"-rw-r--r-- 1 u g 1 Jun 11 08:00 tomorrow.txt", "tomorrow.txt", LocalMidnight(2023, 6, 11)},
        {"-rw-r--r-- 1 u g 1 Jan  2 08:00 january.txt", "january.txt", LocalMidnight(2024, 1, 2)},
        // An unknown month name counts as January.
        {"-rw-r--r-- 1 u g 1 Xyz 4 2001 odd.txt", "odd.txt", LocalMidnight(2001, 1, 4)},
        {"-rw-r--r-- 1 u g 1 Mar 5 2003 with blanks in it.txt", "with blanks in it.txt", LocalMidnight(2003, 3, 5)},
        {"lrwxrwxrwx 1 u g 7 Mar 5 2003 link -> target", "link", LocalMidnight(2003, 3, 5)},
        {"drwxr-xr-x 2 u g 4096 Mar 5 2003 folder", nullptr, 0},
        {"total 12", nullptr, 0},
        {"-rw-r--r-- 1 u g 1 Feb 30 2003 nosuchday.txt", nullptr, 0},
        {"-rw-r--r-- 1 u g 1 Mar 0 2003 dayzero.txt", nullptr, 0},
        {"-rw-r--r-- 1 u g 1 Mar 5 0 yearzero.txt", nullptr, 0},
        {"-rw-r--r-- 1 u g 1 Mar 5 2003", nullptr, 0},
        {"garbage", nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto entry = ParseListingLine(c.line, now);
        if (!c.name) {
            EXPECT_FALSE(entry);
            continue;
        }
        // Has to stop the test on failure, because the lines below reach into the entry.
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->m_strName, c.name);
        EXPECT_EQ(entry->m_time, c.time);
    }
}

TEST(FtpDataAddress, PassiveReplyAndPortArgument)
{
    // 19 * 256 + 136 gives port 5000; the full stop after the bracket does no harm.
    const auto address = ParsePassiveReply("227 Entering Passive Mode (192,0,2,7,19,136).");
    ASSERT_TRUE(address);
    EXPECT_EQ(address->host, "192.0.2.7");
    EXPECT_EQ(address->port, 5000u);
    // Each text breaks the form in its own way: no brackets, no closing bracket, five numbers, a
    // number above 255, a letter inside a number, a name for the address, port 0, and nothing
    // between the brackets.
    for (const char* bad : {"227 Entering Passive Mode 192,0,2,7,19,136", "227 (192,0,2,7,19,136",
                            "227 (192,0,2,19,136)", "227 (192,0,2,7,19,256)", "227 (192,0,2,7,1x,136)",
                            "227 (host,19,136)", "227 (192,0,2,7,0,0)", "227 ()"})
        EXPECT_FALSE(ParsePassiveReply(bad)) << bad;
    // The reverse of the parsing above, with the same port split into its two bytes.
    EXPECT_EQ(PortArgument("127.0.0.1", 5000), "127,0,0,1,19,136");
}

TEST(FtpLogonSequences, CommandsOfEveryKind)
{
    // The host already carries its port and goes into the commands as it stands. The short,
    // distinct values make a mix-up between user and firewall user visible.
    const LogonNames names{"u", "p", "a", "fu", "fp", "ftp.example:2121"};
    struct Case {
        LogonCommand command;
        const char* text;
    } cases[] = {
        {LogonCommand::User, "USER u"},
        {LogonCommand::Pass, "PASS p"},
        {LogonCommand::Acct, "ACCT a"},
        {LogonCommand::FirewallUser, "USER fu"},
        {LogonCommand::FirewallPass, "PASS fp"},
        {LogonCommand::Site, "SITE ftp.example:2121"},
        {LogonCommand::UserAtHost, "USER u@ftp.example:2121"},
        {LogonCommand::Open, "OPEN ftp.example:2121"},
        {LogonCommand::FirewallUserAtHost, "USER fu@ftp.example:2121"},
        {LogonCommand::UserAtHostFirewallUser, "USER u@ftp.example:2121 fu"},
        {LogonCommand::UserAtFirewallUserAtHost, "USER u@fu@ftp.example:2121"},
        {LogonCommand::PassAtFirewallPass, "PASS p@fp"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LogonCommandText(c.command, names), c.text);
    // Every sequence leads forward only, so it always ends.
    for (int type = 0; type < kLogonTypes; ++type) {
        const auto steps = LogonSequence(type);
        ASSERT_FALSE(steps.empty()) << type;
        // Steps are numbered from 1, so index i is step i + 1. A successor must be one of the two
        // end marks or a later step that exists: in a sequence of three, step 1 may lead to 2 or
        // 3, and step 3 only to an end.
        for (std::size_t i = 0; i < steps.size(); ++i)
            for (int next : {steps[i].afterClass2, steps[i].afterClass3})
                EXPECT_TRUE(next == kLoggedOn || next == kLogonFails || (next > int(i + 1) && next <= int(steps.size())))
                    << "type " << type << " step " << i + 1;
    }
    // The nearest values outside the valid types 0 to 8 give an empty sequence, which a caller can
    // tell from a real one, as no valid type has an empty one.
    EXPECT_TRUE(LogonSequence(-1).empty());
    EXPECT_TRUE(LogonSequence(9).empty());
}
