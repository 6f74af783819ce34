// Ageing of the downloaded-UID list: by the owning account's mode, the
// fixed upper age, the deletion requests, and the owner lookup (including a
// switched-off account, whose entries stay and age, and entries no account
// owns, which stay for the days their account gave them).
#include "core/config/ConfigRecords.h"
#include "core/config/Kavrin_Configuration.h"
#include "core/config/SettingValues.h"
#include "mail/MailProcessor.h"

#include <ctime>
#include <gtest/gtest.h>

namespace {

std::shared_ptr<POP3_IMAP_Properties> Mailbox(const std::string& server, int mode, int days = 0)
{
    auto account = std::make_shared<POP3_IMAP_Properties>();
    account->Server = server;
    account->Username = "u";
    account->Leave_Mail_on_Host = mode;
    account->Leave_Mail_on_Host_days = days;
    return account;
}

TEST(UidListAgeing, DropsByModeAgeRequestAndOwner)
{
    Kavrin_Configuration config;
    MailProcessor app(config);
    config.Mailboxes = {Mailbox("pop.a", kavrin::kLeaveMailDelete), Mailbox("!pop.b", kavrin::kLeaveMailKeepDays, 7),
                        Mailbox("pop.c", kavrin::kLeaveMailKeep)};
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    const int64_t hour = 3600, day = 86400;
    struct Case {
        std::string key;
        int64_t age;
        bool requested;
        bool kept;
        uint16_t keepDays = 0; // as the account's ageing last gave them
    };
    const std::vector<Case> cases = {
        {"pop.a!u! 1\r\n", 2 * day + 23 * hour, false, true},
        {"pop.a!u! 2\r\n", 3 * day, false, false},
        // The account is switched off: its entries still belong to it.
        {"pop.b!u!9", 9 * day + 23 * hour, false, true},
        {"pop.b!u!10", 10 * day, false, false},
        {"pop.c!u!x", 1999 * day, false, true},
        {"pop.c!u!old", 2001 * day, false, false},
        {"pop.c!u!y", 9 * hour, true, false},
        {"pop.c!u!z", 8 * hour + 59 * 60, true, true},
        // No account owns these (any more, or for now): kept for the days
        // their account's ageing gave them, at least three whole days.
        {"gone!u!1", hour, false, true},
        {"pop.a!other!1", 2 * day + 23 * hour, false, true},
        {"pop.a!other!2", 3 * day, false, false},
        {"gone!u!kept9", 9 * day + 23 * hour, false, true, 9},
        {"gone!u!kept10", 10 * day, false, false, 9},
        {"gone!u!deleted", 9 * hour, true, false, 9},
    };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        app.State().m_uidList.emplace_back(c.key, now - c.age);
        app.State().m_uidList.back().m_bDeleteRequested = c.requested;
        app.State().m_uidList.back().m_nKeepDays = c.keepDays;
        if (c.kept)
            expected.push_back(c.key);
    }
    app.AgeUidList();
    std::vector<std::string> kept;
    for (const auto& entry : app.State().m_uidList)
        kept.emplace_back(entry.m_strKey);
    EXPECT_EQ(kept, expected);
}

// A user name mistyped for a cycle: the entries of the account lose their
// owner for that cycle and keep the days their mode gave them, so the
// account with its name mended finds them all.
TEST(UidListAgeing, AnAccountRenamedForACycleKeepsItsDownloads)
{
    Kavrin_Configuration config;
    MailProcessor app(config);
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    const int64_t day = 86400;
    auto account = Mailbox("pop.a", kavrin::kLeaveMailKeepDays, 30);
    config.Mailboxes = {account};
    app.State().m_uidList.emplace_back("pop.a!u! new\r\n", now - 3600);
    app.State().m_uidList.emplace_back("pop.a!u! old\r\n", now - 20 * day);
    app.AgeUidList(); // the account's ageing notes its 32 days on each

    account->Username = "uu";
    app.AgeUidList();
    account->Username = "u";
    app.AgeUidList();
    std::vector<std::string> kept;
    for (const auto& entry : app.State().m_uidList)
        kept.emplace_back(entry.m_strKey);
    EXPECT_EQ(kept, (std::vector<std::string>{"pop.a!u! new\r\n", "pop.a!u! old\r\n"}));
}

} // namespace
