/*
 * Points the delivery's configuration at a scripted SMTP server on loopback, so a test can queue
 * raw mails, run the delivery and compare what the server recorded with the log, the queue and the
 * files on disk. The constructor sets the exchange port and program folder before a test body
 * runs, and the destructor stops the server. The log and queue readers work on the state inherited
 * from the base fixture.
 */
#include "tests/mail/delivery/DeliveryFixture.h"

#include "tests/support/ConfigFixtures.h"
#include "tests/support/TextFile.h"

#include <algorithm>

namespace kavrin::test {

DeliveryFixture::DeliveryFixture()
{
    UseLoopbackExchange(m_config, m_smtp.Port());
    m_config.ProgramFolder = m_folder.path().string() + "/";
}

DeliveryFixture::~DeliveryFixture()
{
    m_smtp.Stop();
}

cMessage& DeliveryFixture::QueueMail(const std::string& from, const std::string& to, const std::string& messageId,
                                     const std::string& subject)
{
    std::string text = "From: " + from + "\nTo: " + to + "\n";
    // An empty ID leaves the header out altogether, which is how tests get a mail without a
    // Message-ID.
    if (!messageId.empty())
        text += "Message-ID: " + messageId + "\n";
    text += "Subject: " + subject + "\n\nDies ist der Text.\n.Zeile mit Punkt\nEnde\n";
    return Queue(text);
}

int DeliveryFixture::CountLogged(const std::string& line) const
{
    return static_cast<int>(std::count(m_log.lines.begin(), m_log.lines.end(), line));
}

int DeliveryFixture::LogIndex(const std::string& line) const
{
    const auto it = std::find(m_log.lines.begin(), m_log.lines.end(), line);
    return it == m_log.lines.end() ? -1 : static_cast<int>(it - m_log.lines.begin());
}

std::vector<std::string> DeliveryFixture::QueuedFileNames() const
{
    std::vector<std::string> names;
    for (const auto& message : m_state.m_queue)
        names.push_back(message->GetFileName());
    return names;
}

std::string DeliveryFixture::ReadFile(const std::string& name)
{
    return ReadTextFile(name);
}

bool DeliveryFixture::Exists(const std::string& name)
{
    std::error_code ec;
    return std::filesystem::exists(name, ec);
}

std::string DeliveryFixture::ServerFailures() const
{
    std::string all;
    for (const auto& f : m_smtp.Failures())
        all += f + "\n";
    return all;
}

std::vector<std::string> DeliveryFixture::DeliveredSubjects(const ScriptedSmtpServer& server)
{
    std::vector<std::string> subjects;
    for (const auto& t : server.Delivered()) {
        const auto at = t.data.find("Subject: ");
        // The 9 is the length of "Subject: ", so "Subject: eins\r\n" yields "eins". Data without a
        // subject adds "", which keeps the indexes in step with the transactions.
        subjects.push_back(at == std::string::npos ? "" : t.data.substr(at + 9, t.data.find("\r\n", at) - at - 9));
    }
    return subjects;
}

} // namespace kavrin::test
