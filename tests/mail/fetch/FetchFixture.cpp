/*
 * Sets up accounts, runs mailbox sessions against scripted servers and reads back the queue, the
 * UID list and the log. The login scripts expect exactly the user and password that Account fills
 * in, so these must change together. State stays in the fixture between fetches, so a test that
 * runs several sessions clears it itself.
 */
#include "tests/mail/fetch/FetchFixture.h"

#include "core/config/SettingValues.h"
#include "tests/support/TextFile.h"

#include <algorithm>
#include <filesystem>

namespace kavrin::test {

FetchFixture::FetchFixture()
{
    m_config.External_source_IP = "Default";
    m_config.maxnrinonepass = 200;
}

POP3_IMAP_Properties FetchFixture::Account(unsigned port, bool imap, int timeout)
{
    POP3_IMAP_Properties account;
    account.Server = "127.0.0.1";
    account.Port = static_cast<int>(port);
    account.Username = "joe";
    account.Password = "secret";
    account.Displayname = "joe/127.0.0.1";
    account.Timeout = timeout;
    // Scripts must expect deletion commands for stored mail unless the test overrides this mode.
    account.Leave_Mail_on_Host = kLeaveMailDelete;
    account.IMAP_not_POP = imap;
    return account;
}

void FetchFixture::Fetch(const POP3_IMAP_Properties& account)
{
    // Without this reset, a second session in one test would inherit the flag from the first.
    m_state.m_bAddressSwitchTried = false;
    m_app.FetchMailbox(account);
}

void FetchFixture::TrustCertificate(const std::string& certificateFile, const std::string& name)
{
    std::filesystem::create_directories(m_folder.path() / "trust");
    std::filesystem::copy_file(certificateFile, m_folder.path() / "trust" / name,
                               std::filesystem::copy_options::overwrite_existing);
}

bool FetchFixture::LoggedStart(const std::string& prefix) const
{
    // Searching backwards from position 0 can match only at the line's start.
    return std::any_of(m_log.lines.begin(), m_log.lines.end(),
                       [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

std::vector<std::string> FetchFixture::QueuedFiles() const
{
    std::vector<std::string> files;
    for (const auto& message : m_state.m_queue)
        files.push_back(ReadTextFile(message->GetFileName()));
    return files;
}

std::vector<std::string> FetchFixture::UidKeys() const
{
    std::vector<std::string> keys;
    // Entries with counted failures stay in the list but are left out here.
    for (const auto& entry : m_state.m_uidList)
        if (entry.m_nFailures == 0)
            keys.emplace_back(entry.m_strKey);
    return keys;
}

ScriptedLineServer::Script Pop3Login()
{
    ScriptedLineServer::Script s;
    s.Send("+OK ready\r\n").ExpectLine("USER joe").Send("+OK\r\n").ExpectLine("PASS secret").Send("+OK logged in\r\n");
    return s;
}

ScriptedLineServer::Script ImapLogin()
{
    // Login uses up tags 1cc and 2cc, so a test's own commands continue at 3cc.
    ScriptedLineServer::Script s;
    s.Send("* OK IMAP ready\r\n").ExpectLine("1cc LOGIN joe secret").Send("1cc OK done\r\n");
    s.ExpectLine("2cc SELECT INBOX").Send("* 2 EXISTS\r\n* 0 RECENT\r\n2cc OK [READ-WRITE] selected\r\n");
    return s;
}

} // namespace kavrin::test

namespace kavrin::test {

std::string BodyReply(int number, const std::string& body, const std::string& tag)
{
    // The literal's size counts the body alone, without the closing parenthesis: "Subject: 2\r\n"
    // gives {12}.
    return "* " + std::to_string(number) + " FETCH (BODY[] {" + std::to_string(body.size()) + "}\r\n" + body
           + ")\r\n" + tag + " OK Fetch completed\r\n";
}

} // namespace kavrin::test
