// The spam pass over the queue with a table for the DNS: which names are
// asked (the zones' usability test, the private and the public header
// addresses, the limit of 25, the first hit), the whitelist before every
// other test, the blacklist words, the header line, the three modes, the
// subject built from the mail's own field, and a queue that keeps every
// message once when a rewrite fails.
#include "core/FormatResourceMessage.h"
#include "core/archive/AtomicFile.h"
#include "core/ccException.h"
#include "mail/spam/SpamPass.h"
#include "mail/spam/SpamSubject.h"
#include "mail/spam/SpamWordLists.h"
#include "tests/mail/spam/SpamFixture.h"
#include "tests/support/ResourceText.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace kavrin::test {
namespace {

namespace fs = std::filesystem;
using spam::LookupAnswer;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The word lists are rebuilt for each RunPass, so a change to m_config counts at the next call.
// The lookup table and its record of names live as long as the test: a test that runs several
// passes clears asked in between, or the names of the earlier pass are still in front.
class SpamPassTest : public SpamFixture {
protected:
    // The lists as the configuration holds them now, as a load compiles them.
    void RunPass()
    {
        spam::SpamWordLists lists;
        lists.Compile(m_config);
        spam::RunSpamPass(m_app.Context(), m_dns, lists);
    }
    TableLookup m_dns;
};

// The listed mail would be caught by the zone as well as by the word, and the other one is marked
// for deletion, so a pass that did any of its work would leave a trace in the names asked, the
// log, the file or the queue.
TEST_F(SpamPassTest, SwitchedOffTouchesNothing)
{
    m_config.Enable_Antispam = false;
    SetZones({"bl.test"});
    m_config.Blacklist.Subject = {"angebot"};
    cMessage& listed = QueueFrom({"203.0.113.9"});
    cMessage& deleted = QueueFrom({});
    deleted.m_bDelete = true;
    m_dns.answers["9.113.0.203.bl.test"] = LookupAnswer::Address;
    const std::string before = FileOf(listed);

    RunPass();
    EXPECT_THAT(m_dns.asked, IsEmpty());
    EXPECT_THAT(m_log.lines, IsEmpty());
    EXPECT_EQ(FileOf(listed), before);
    EXPECT_EQ(QueuedMessages().size(), 2u);
    EXPECT_NE(FileOf(deleted), "<missing>");
}

TEST_F(SpamPassTest, ZonesThatAnswerThePrivateAddressOrNotAtAllAreLeftOut)
{
    // The usability test asks each zone for 192.168.1.1. A zone that lists this private address
    // would call anything spam, and one that gives no reply would hold up the pass. Here bl.test
    // is not in the table, so it answers Nothing and is the one zone that stays in use.
    SetZones({"every.test", "silent.test", "bl.test"});
    m_dns.answers["1.1.168.192.every.test"] = LookupAnswer::Address;
    m_dns.answers["1.1.168.192.silent.test"] = LookupAnswer::NoReply;
    // Even with an empty queue every zone is tried.
    RunPass();
    EXPECT_THAT(m_dns.asked, ElementsAre("1.1.168.192.every.test", "1.1.168.192.silent.test", "1.1.168.192.bl.test"));
    EXPECT_THAT(m_log.lines, ElementsAre(Text(TextId::DnsListUnusable, "every.test"),
                                        Text(TextId::DnsListUnusable, "silent.test")));

    m_dns.asked.clear();
    m_log.lines.clear();
    // With every.test still in use this entry would make the mail spam. The second pass tries the
    // three zones afresh, so a zone's exclusion lasts for one pass, and then looks the mail up in
    // bl.test alone.
    m_dns.answers["5.113.0.203.every.test"] = LookupAnswer::Address;
    cMessage& mail = QueueFrom({"203.0.113.5"});
    RunPass();
    EXPECT_THAT(m_dns.asked, ElementsAre("1.1.168.192.every.test", "1.1.168.192.silent.test", "1.1.168.192.bl.test",
                                        "5.113.0.203.bl.test"));
    EXPECT_FALSE(mail.m_bSpam);
    EXPECT_THAT(SpamChecks(mail), IsEmpty());
    EXPECT_EQ(m_log.lines.back(), Text(TextId::NotSpam));
}

TEST_F(SpamPassTest, PublicHeaderAddressesAreLookedUpInEveryZoneUpToTheFirstHit)
{
    SetZones({"one.test", "two.test"});
    struct Case {
        const char* what;
        std::vector<std::string> addresses;
        std::vector<std::string> listed; // names that have an address
        std::vector<std::string> asked;  // after the usability test
        std::string verdict;             // the header value, "" for none
    } cases[] = {
        {"private addresses are skipped, 10.x is not",
         {"192.168.4.4", "127.0.0.1", "0.0.0.0", "10.192.168.5", "10.1.2.3"},
         {},
         {"3.2.1.10.one.test", "3.2.1.10.two.test"},
         ""},
        {"the first hit ends every lookup",
         {"198.51.100.1", "198.51.100.2", "198.51.100.3"},
         {"2.100.51.198.two.test", "3.100.51.198.one.test"},
         {"1.100.51.198.one.test", "1.100.51.198.two.test", "2.100.51.198.one.test", "2.100.51.198.two.test"},
         "IP 198.51.100.2 blacklisted on two.test"},
        {"header order first, then zone order",
         {"198.51.100.7", "198.51.100.8"},
         {"7.100.51.198.one.test", "7.100.51.198.two.test", "8.100.51.198.one.test"},
         {"7.100.51.198.one.test"},
         "IP 198.51.100.7 blacklisted on one.test"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared before the new mail is queued, because the reference taken below points into the
        // queue. Names left over from the row before would also change the hits and the list of
        // questions.
        m_state.m_queue.clear();
        m_dns.answers.clear();
        m_dns.asked.clear();
        m_log.lines.clear();
        for (const auto& name : c.listed)
            m_dns.answers[name] = LookupAnswer::Address;
        cMessage& mail = QueueFrom(c.addresses);
        RunPass();
        // The first two names are the usability tests of one.test and two.test; what follows
        // belongs to the mail.
        EXPECT_THAT(std::vector<std::string>(m_dns.asked.begin() + 2, m_dns.asked.end()),
                    ::testing::ElementsAreArray(c.asked));
        EXPECT_EQ(mail.m_bSpam, !c.verdict.empty());
        if (c.verdict.empty())
            EXPECT_THAT(SpamChecks(mail), IsEmpty());
        else
            EXPECT_THAT(SpamChecks(mail), ElementsAre(c.verdict));
    }
}

TEST_F(SpamPassTest, AtMostTwentyFiveAddressesPerMail)
{
    SetZones({"bl.test"});
    std::vector<std::string> addresses;
    for (int i = 1; i <= 30; ++i)
        addresses.push_back("203.0.113." + std::to_string(i));
    // Private ones in between do not count.
    addresses.insert(addresses.begin() + 3, "192.168.0.3");
    // The 26th public address is the only one listed, so the mail turns into spam as soon as the
    // limit lets one more through.
    m_dns.answers["26.113.0.203.bl.test"] = LookupAnswer::Address;
    cMessage& mail = QueueFrom(addresses);
    RunPass();
    // One usability test for the single zone, then 25 addresses.
    ASSERT_EQ(m_dns.asked.size(), 1u + 25u);
    EXPECT_EQ(m_dns.asked.back(), "25.113.0.203.bl.test");
    EXPECT_FALSE(mail.m_bSpam) << "the 26th address is never looked up";
}

TEST_F(SpamPassTest, LogLinesOfAListedMail)
{
    // The sender is logged as the bare address without the display name. Sender and subject are
    // both in lower case, and the parsed subject ends in a space, which the expected texts in
    // these tests have to carry.
    SetZones({"bl.test"});
    m_dns.answers["9.113.0.203.bl.test"] = LookupAnswer::Address;
    Queue("Received: from x ([203.0.113.9])\nFrom: Anna <Anna@Example.org>\nSubject: Hallo Welt\n\nText\n");
    RunPass();
    EXPECT_THAT(m_log.lines, ElementsAre(Text(TextId::SpamCheckStarting),
                                        Text(TextId::SpamCheckingMail, "anna@example.org", "hallo welt "),
                                        Text(TextId::SpamByDnsList, "203.0.113.9", "bl.test"),
                                        Text(TextId::IsSpam)));
    // The other expectations take their wording from the same resources as the pass; this one
    // spells a line out, so a wrongly filled placeholder shows.
    EXPECT_EQ(m_log.lines[1], "Spamcheck Mail von anna@example.org, Betreff \"hallo welt \"...");
}

TEST_F(SpamPassTest, AZoneThatStopsAnsweringIsNotAskedAgainInThisPass)
{
    SetZones({"slow.test", "bl.test"});
    m_dns.answers["1.113.0.203.slow.test"] = LookupAnswer::NoReply;
    QueueFrom({"203.0.113.1", "203.0.113.2"});
    QueueFrom({"203.0.113.3"});
    RunPass();
    EXPECT_THAT(std::vector<std::string>(m_dns.asked.begin() + 2, m_dns.asked.end()),
                ElementsAre("1.113.0.203.slow.test", "1.113.0.203.bl.test", "2.113.0.203.bl.test",
                            "3.113.0.203.bl.test"));
    EXPECT_TRUE(Logged(Text(TextId::DnsListTooSlow, "slow.test")));
}

TEST_F(SpamPassTest, WhitelistGoesBeforeTheBlacklistsAndTheWords)
{
    SetZones({"bl.test"});
    // Entries match without regard to case, and the reason names the entry in lower case. Both the
    // zone and the blacklist word would catch this mail, so the verdict shows that the whitelist
    // wins.
    m_config.Whitelist.Sender = {"Example.ORG"};
    m_config.Blacklist.Subject = {"angebot"};
    m_dns.answers["9.113.0.203.bl.test"] = LookupAnswer::Address;
    cMessage& mail = QueueFrom({"203.0.113.9"});
    RunPass();
    const std::string reason = Text(TextId::RuleSenderContains, "example.org");
    // Only the usability test is asked: the whitelist decides before the mail's address is looked
    // up.
    EXPECT_THAT(m_dns.asked, ElementsAre("1.1.168.192.bl.test"));
    EXPECT_FALSE(mail.m_bSpam);
    EXPECT_THAT(SpamChecks(mail), ElementsAre("Whitelisted - " + reason));
    EXPECT_TRUE(Logged(Text(TextId::NotSpamByWhitelistEntry, reason)));
    EXPECT_EQ(m_log.lines.back(), Text(TextId::NotSpam));
    EXPECT_EQ(mail.m_strSubject, "angebot ");
}

TEST_F(SpamPassTest, BlacklistWordsWhenNoZoneListsTheMail)
{
    SetZones({"bl.test"});
    // The zone does not list the address, so the check goes on to the words. The entry is in
    // capitals and still matches the subject Angebot.
    m_config.Blacklist.Subject = {"ANGEBOT"};
    cMessage& mail = QueueFrom({"203.0.113.9"});
    RunPass();
    const std::string reason = Text(TextId::RuleSubjectContains, "angebot");
    EXPECT_TRUE(mail.m_bSpam);
    EXPECT_THAT(SpamChecks(mail), ElementsAre("Blacklisted - " + reason));
    EXPECT_TRUE(Logged(Text(TextId::SpamByBlacklistEntry, reason)));
    EXPECT_EQ(m_log.lines.back(), Text(TextId::IsSpam));
}

TEST_F(SpamPassTest, WhatEachModeDoesWithSpam)
{
    SetZones({"bl.test"});
    m_dns.answers["9.113.0.203.bl.test"] = LookupAnswer::Address;
    // Mode 0 marks the subject and sends the mail to the operator instead of distributing it, mode
    // 1 marks it and distributes it as usual, mode 2 deletes it, and mode 3 leaves the subject
    // alone. The modes that keep the mail all write the verdict line. The prefix appears as [spam]
    // because the parsed subject is held in lower case; the file has [SPAM].
    struct Case {
        int mode;
        bool queued;
        std::string subject; // the parsed subject afterwards
        bool distribute;
        std::string forwardTo;
    } cases[] = {
        {0, true, "[spam] angebot ", false, "spam@firma.test"},
        {1, true, "[spam] angebot ", true, ""},
        {2, false, "", true, ""},
        {3, true, "angebot ", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        m_config.Antispam_Mode = c.mode;
        m_state.m_queue.clear();
        cMessage& mail = QueueFrom({"203.0.113.9"});
        // Copied before the pass, since in mode 2 the message leaves the queue and the reference
        // must not be used afterwards.
        const std::string file = mail.GetFileName();
        RunPass();
        ASSERT_EQ(m_state.m_queue.size(), c.queued ? 1u : 0u);
        if (!c.queued) {
            EXPECT_FALSE(fs::exists(file)) << "deleted with its file";
            continue;
        }
        EXPECT_EQ(mail.m_strSubject, c.subject);
        EXPECT_EQ(mail.m_bDistribute, c.distribute);
        EXPECT_EQ(mail.m_strForwardTo, c.forwardTo);
        EXPECT_THAT(SpamChecks(mail), ElementsAre("IP 203.0.113.9 blacklisted on bl.test"));
    }
}

// Spam to go to a Spam_Operator without an address waits in the queue,
// untouched and held back from delivery, and the missing address is named
// once per pass; entered, the next pass redirects it.
TEST_F(SpamPassTest, SpamForAnOperatorWithoutAnAddressWaits)
{
    SetZones({"bl.test"});
    m_dns.answers["9.113.0.203.bl.test"] = LookupAnswer::Address;
    m_config.Antispam_Mode = 0;
    // A blank, not an empty string: white space alone counts as no address.
    m_config.Spam_Operator = " ";
    cMessage& first = QueueFrom({"203.0.113.9"});
    cMessage& second = QueueFrom({"203.0.113.9"}, "Gewinn");
    RunPass();
    ASSERT_EQ(m_state.m_queue.size(), 2u);
    // The references outlast the pass because the queue holds pointers to its messages and neither
    // message is removed.
    for (const cMessage* mail : {&first, &second}) {
        EXPECT_TRUE(mail->m_bHeldBack);
        EXPECT_TRUE(mail->m_bDistribute);
        EXPECT_EQ(mail->m_strForwardTo, "");
    }
    EXPECT_EQ(first.m_strSubject, "angebot ") << "not marked either";
    // Two mails wait for the operator, but the missing address is logged once.
    EXPECT_EQ(std::count(m_log.lines.begin(), m_log.lines.end(), Text(TextId::SpamOperatorMissing)), 1);

    m_config.Spam_Operator = "spam@firma.test";
    for (auto& message : m_state.m_queue)
        message->m_bHeldBack = false; // as the next cycle loads it
    RunPass();
    EXPECT_FALSE(first.m_bHeldBack);
    EXPECT_FALSE(first.m_bDistribute);
    EXPECT_EQ(first.m_strForwardTo, "spam@firma.test");
}

TEST_F(SpamPassTest, SpamSubjectIsTheMailsOwnFieldWithItsFoldingAndCase)
{
    SetZones({"bl.test"});
    m_dns.answers["9.113.0.203.bl.test"] = LookupAnswer::Address;
    // The field name is in capitals with extra spaces after the colon, its continuation lines are
    // folded with a tab and with two spaces, and the body holds a second Subject line that must
    // not be taken for the mail's own.
    cMessage& mail = Queue("Received: from x ([203.0.113.9])\n"
                           "SUBJECT:   =?UTF-8?Q?Gro=C3=9Fes?= Angebot\n"
                           "\t=?UTF-8?B?R2zDvGNr?= FÜR Sie\n"
                           "  und Ihre Familie\n"
                           "To: kollege@firma.test\n"
                           "\n"
                           "-------- Weitergeleitet --------\n"
                           "Subject: alt\n"
                           "  noch alt\n");
    // Read before the pass, while the field does not yet have the prefix.
    EXPECT_EQ(spam::OriginalSubject(mail),
              "=?UTF-8?Q?Gro=C3=9Fes?= Angebot\n\t=?UTF-8?B?R2zDvGNr?= FÜR Sie\n  und Ihre Familie");
    RunPass();
    // The whole file is compared, so a change anywhere shows. The field is written as Subject with
    // one space while its encoded words and folds stay as they were, the verdict line comes last
    // in the header, and the Subject line in the body is untouched. Line ends are CRLF, and two
    // empty lines follow the queued text.
    EXPECT_EQ(FileOf(mail), "Received: from x ([203.0.113.9])\r\n"
                            "Subject: [SPAM] =?UTF-8?Q?Gro=C3=9Fes?= Angebot\r\n"
                            "\t=?UTF-8?B?R2zDvGNr?= FÜR Sie\r\n"
                            "  und Ihre Familie\r\n"
                            "To: kollege@firma.test\r\n"
                            "X-KAVRIN-SPAMCHECK: IP 203.0.113.9 blacklisted on bl.test\r\n"
                            "\r\n"
                            "-------- Weitergeleitet --------\r\n"
                            "Subject: alt\r\n"
                            "  noch alt\r\n"
                            "\r\n"
                            "\r\n");

    // Without a Subject field the new one holds the prefix alone.
    cMessage& bare = Queue("Received: from x ([203.0.113.9])\nTo: kollege@firma.test\n\nText\n");
    // Called directly on the queued mail; no pass has to run for this.
    EXPECT_EQ(spam::SpamSubject(bare), "[SPAM] ");
}

TEST_F(SpamPassTest, InfectedMailStaysAndDeletedMailGoesWithItsFile)
{
    SetZones({"bl.test"});
    m_config.Blacklist.Subject = {"angebot"};
    cMessage& infected = QueueFrom({"203.0.113.9"});
    // Infection outweighs the deletion mark: with both flags set the mail keeps its place and its
    // file, although its subject matches the blacklist word.
    infected.m_bInfected = true;
    infected.m_bDelete = true;
    const std::string infectedFile = FileOf(infected);
    cMessage& ruled = QueueFrom({}, "Rundschreiben");
    ruled.m_bDelete = true;
    // The name is taken now because the pass removes this message from the queue.
    const std::string ruledFile = ruled.GetFileName();
    cMessage& clean = QueueFrom({}, "Rundschreiben");

    RunPass();
    EXPECT_THAT(QueuedMessages(), ElementsAre(&infected, &clean));
    EXPECT_EQ(FileOf(infected), infectedFile) << "not checked";
    // The infected mail's address is not looked up, and the clean mail has none, so the zone's
    // usability test is the only question.
    EXPECT_THAT(m_dns.asked, ElementsAre("1.1.168.192.bl.test"));
    EXPECT_FALSE(fs::exists(ruledFile));
    // The infected mail is the only one with this subject, so its check is announced in the log
    // once even though nothing is looked up or written for it.
    EXPECT_EQ(std::count(m_log.lines.begin(), m_log.lines.end(), Text(TextId::SpamCheckingMail, "sender@example.org",
                                                                      "angebot ")),
              1);
}

TEST_F(SpamPassTest, AFailedRewriteEndsThePassWithEveryMessageQueuedOnce)
{
    SetZones({"bl.test"});
    // In deleting mode the three mails end differently: the first is removed with its file, the
    // second fails at its rewrite, and the third is not reached. The failure shows that even spam
    // about to be deleted is rewritten first.
    m_config.Antispam_Mode = 2;
    m_dns.answers["1.113.0.203.bl.test"] = LookupAnswer::Address;
    m_dns.answers["2.113.0.203.bl.test"] = LookupAnswer::Address;
    cMessage& deleted = QueueFrom({"203.0.113.1"});
    const std::string deletedFile = deleted.GetFileName();
    cMessage& stuck = QueueFrom({"203.0.113.2"});
    cMessage& after = QueueFrom({"203.0.113.3"});
    // Every name the rewrite's temporary file could take is in use: it cannot be created.
    const auto blocked = AtomicFile::TemporaryNames(stuck.GetFileName());
    for (const std::string& name : blocked)
        fs::create_directories(name);
    const std::string stuckBefore = FileOf(stuck);

    // The exception leaves the pass, so the queue has to be in order by the time it is thrown: the
    // deleted mail gone, the failed one and those behind it present once and in their old order.
    EXPECT_THROW(RunPass(), ccException);
    EXPECT_THAT(QueuedMessages(), ElementsAre(&stuck, &after));
    EXPECT_FALSE(fs::exists(deletedFile));
    EXPECT_EQ(FileOf(stuck), stuckBefore);
    EXPECT_THAT(SpamChecks(after), IsEmpty());
    // No ".old" or other leftover beside the files of the queue (and the
    // folder that blocked the rewrite).
    std::vector<std::string> files;
    // Searched for anywhere in the name and not just at its end, so a leftover with a further
    // suffix after .msg is found as well.
    for (const auto& entry : fs::directory_iterator(m_folder.path()))
        if (entry.path().filename().string().find(".msg") != std::string::npos)
            files.push_back(entry.path().filename().string());
    std::vector<std::string> expected = {stuck.GetFileName(), after.GetFileName()};
    expected.insert(expected.end(), blocked.begin(), blocked.end());
    // A directory is listed in no particular order, so both lists are sorted before they are
    // compared.
    std::sort(files.begin(), files.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files, expected);
}

} // namespace
} // namespace kavrin::test
