// Mailbox sessions against a real server: a private dovecot on loopback,
// POP3 and IMAP, plain and TLS. Each leave-on-server mode runs two cycles
// (the UID list going through its file in between), and what was fetched
// is compared byte for byte with what the mailbox held.
#include "core/config/SettingValues.h"
#include "tests/mail/fetch/FetchFixture.h"
#include "tests/support/Dovecot.h"

#include <ctime>
#include <memory>

namespace kavrin::test {
namespace {

class MailboxDovecot : public FetchFixture {
protected:
    static void SetUpTestSuite() { m_dovecot = std::make_unique<Dovecot>(); }
    static void TearDownTestSuite() { m_dovecot.reset(); }

    // A fresh user for each case, so cases never see each other's mail.
    std::string NewUser()
    {
        const std::string user = "user" + std::to_string(++m_users);
        m_dovecot->AddUser(user, "pass word");
        return user;
    }

    POP3_IMAP_Properties DovecotAccount(const std::string& user, bool imap, bool tls = false)
    {
        const unsigned port = imap ? (tls ? m_dovecot->ImapsPort() : m_dovecot->ImapPort())
                                   : (tls ? m_dovecot->Pop3sPort() : m_dovecot->Pop3Port());
        auto account = Account(port, imap, 20);
        account.Username = user;
        account.Password = "pass word"; // a blank: quoted for IMAP, as it stands for POP3
        account.SSL = tls;
        if (tls)
            TrustCertificate(m_dovecot->CertificateFile().string());
        account.Displayname = user;
        return account;
    }

    // The next cycle: the queue is handed on, the UID list is saved and
    // loaded again as the cycle does.
    void NextCycle()
    {
        m_app.FreeQueue();
        m_app.SaveUidList();
        m_app.FreeUidList();
        m_app.LoadUidList();
        m_log.lines.clear();
    }

    static std::unique_ptr<Dovecot> m_dovecot;
    static int m_users;
};

std::unique_ptr<Dovecot> MailboxDovecot::m_dovecot;
int MailboxDovecot::m_users = 0;

std::string Mail(int n)
{
    return "From: sender@example.org\nSubject: number " + std::to_string(n) + "\n\nline\n.dot line\n";
}

std::string Stored(int n)
{
    return "From: sender@example.org\r\nSubject: number " + std::to_string(n) + "\r\n\r\nline\r\n..dot line\r\n";
}

TEST_F(MailboxDovecot, LeaveOnServerModesOverTwoCycles)
{
    for (const bool imap : {false, true}) {
        for (const int mode : {kLeaveMailDelete, kLeaveMailKeep, kLeaveMailKeepDays}) {
            SCOPED_TRACE((imap ? "IMAP mode " : "POP3 mode ") + std::to_string(mode));
            const std::string user = NewUser();
            for (int n = 1; n <= 3; ++n)
                m_dovecot->AddMessage(user, Mail(n));
            auto account = DovecotAccount(user, imap);
            account.Leave_Mail_on_Host = mode;
            account.Leave_Mail_on_Host_days = 3;

            Fetch(account);
            ASSERT_EQ(QueuedFiles().size(), 3u) << LogText() << m_dovecot->LogText();
            // IMAP takes the newest first.
            EXPECT_EQ(QueuedFiles().front(), imap ? Stored(3) : Stored(1));
            EXPECT_EQ(m_state.m_uidList.size(), 3u);
            EXPECT_EQ(m_dovecot->MessageCount(user), mode == kLeaveMailDelete ? 0u : 3u) << LogText();

            // Second cycle: one new message; in keeping for days one of the old ones
            // has reached its age.
            NextCycle();
            m_dovecot->AddMessage(user, Mail(4));
            if (mode == kLeaveMailKeepDays)
                m_state.m_uidList.front().m_time = static_cast<int64_t>(std::time(nullptr)) - 3 * 86400;
            Fetch(account);
            EXPECT_EQ(QueuedFiles(), std::vector<std::string>{Stored(4)}) << LogText();
            const std::size_t onServer[] = {0, 4, 3};
            EXPECT_EQ(m_dovecot->MessageCount(user), onServer[mode]) << LogText();
            EXPECT_TRUE(Logged(mode == kLeaveMailDelete ? "1 Emails auf dem Server gefunden, davon 0 bereits geladen."
                                                        : "4 Emails auf dem Server gefunden, davon 3 bereits geladen."))
                << LogText();
            EXPECT_EQ(m_state.m_uidList.size(), 4u);
            NextCycle();
            m_app.FreeUidList();
        }
    }
}

TEST_F(MailboxDovecot, MailboxSwitchedOffForACycleFetchesNothingTwice)
{
    for (const bool imap : {false, true}) {
        SCOPED_TRACE(imap ? "IMAP" : "POP3");
        const std::string user = NewUser();
        for (int n = 1; n <= 2; ++n)
            m_dovecot->AddMessage(user, Mail(n));
        auto account = std::make_shared<POP3_IMAP_Properties>(DovecotAccount(user, imap));
        account->Leave_Mail_on_Host = kLeaveMailKeep;
        m_config.Mailboxes = {account};

        Fetch(*account);
        ASSERT_EQ(QueuedFiles().size(), 2u) << LogText();
        m_app.AgeUidList();
        NextCycle();

        // A cycle with the mailbox switched off: no session, and its
        // entries still belong to it when the list is aged.
        account->Server = "!" + account->Server;
        Fetch(*account);
        m_app.AgeUidList();
        EXPECT_EQ(m_state.m_uidList.size(), 2u);
        NextCycle();

        account->Server.erase(0, 1);
        m_dovecot->AddMessage(user, Mail(3));
        Fetch(*account);
        EXPECT_EQ(QueuedFiles(), std::vector<std::string>{Stored(3)}) << LogText();
        EXPECT_TRUE(Logged("3 Emails auf dem Server gefunden, davon 2 bereits geladen.")) << LogText();
        NextCycle();
        m_app.FreeUidList();
    }
}

TEST_F(MailboxDovecot, TlsOnBothProtocols)
{
    for (const bool imap : {false, true}) {
        const std::string user = NewUser();
        m_dovecot->AddMessage(user, Mail(7));
        Fetch(DovecotAccount(user, imap, true));
        EXPECT_EQ(QueuedFiles(), std::vector<std::string>{Stored(7)}) << LogText();
        EXPECT_EQ(m_dovecot->MessageCount(user), 0u);
        NextCycle();
    }
}

TEST_F(MailboxDovecot, LargeMessageArrivesByteForByte)
{
    // Bigger than one write batch of the message file, with dot lines.
    std::string text = "Subject: big\n\n";
    std::string stored = "Subject: big\r\n\r\n";
    for (int i = 0; text.size() < 2'500'000; ++i) {
        const std::string line = (i % 50 == 0 ? "." : "") + std::string(70, static_cast<char>('a' + i % 26));
        text += line + "\n";
        stored += (line[0] == '.' ? "." : "") + line + "\r\n";
    }
    for (const bool imap : {false, true}) {
        const std::string user = NewUser();
        m_dovecot->AddMessage(user, text);
        Fetch(DovecotAccount(user, imap));
        ASSERT_EQ(QueuedFiles().size(), 1u) << LogText();
        EXPECT_TRUE(QueuedFiles().front() == stored) << "sizes " << QueuedFiles().front().size() << " " << stored.size();
        NextCycle();
    }
}

TEST_F(MailboxDovecot, WrongPasswordIsReported)
{
    const std::string user = NewUser();
    m_dovecot->AddMessage(user, Mail(1));
    for (const bool imap : {false, true}) {
        auto account = DovecotAccount(user, imap);
        account.Password = "wrong";
        Fetch(account);
        EXPECT_TRUE(LoggedStart(imap ? "IMAP Mail Abfrage nicht erfolgreich. Grund: Benutzername oder Passwort wurde "
                                       "von IMAP Host nicht anerkannt. Fehlermeldung von IMAP Host: 1cc NO "
                                     : "POP3 Mail Abfrage nicht erfolgreich. Grund: Passwort wurde von POP3 Host nicht "
                                       "anerkannt. Fehlermeldung von POP3 Host: "))
            << LogText();
        EXPECT_TRUE(m_state.m_queue.empty());
        m_log.lines.clear();
    }
    EXPECT_EQ(m_dovecot->MessageCount(user), 1u);
}

} // namespace
} // namespace kavrin::test
