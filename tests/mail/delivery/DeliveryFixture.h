// A mail-processing object set up for the delivery to Exchange in a
// private program folder (see MailProcessorFixture), with a scripted SMTP
// server on loopback as the Exchange server. Helpers queue messages from
// header/body text and read what the delivery left behind.
#pragma once

#include "tests/mail/MailProcessorFixture.h"
#include "tests/support/ScriptedSmtpServer.h"

#include <string>
#include <vector>

namespace kavrin::test {

class DeliveryFixture : public MailProcessorFixture {
protected:
    DeliveryFixture();
    ~DeliveryFixture() override;

    // A mail from `from` to the To line `to`, with a Message-ID and a body.
    cMessage& QueueMail(const std::string& from, const std::string& to, const std::string& messageId = "",
                        const std::string& subject = "Hallo");

    void Deliver() { m_app.SendToExchange(); }

    [[nodiscard]] int CountLogged(const std::string& line) const;
    // Index of the first log line equal to `line`, -1 when none.
    [[nodiscard]] int LogIndex(const std::string& line) const;
    [[nodiscard]] std::vector<std::string> QueuedFileNames() const;
    [[nodiscard]] static std::string ReadFile(const std::string& name);
    [[nodiscard]] static bool Exists(const std::string& name);
    // Text of the server's failures, "" when the client kept to SMTP.
    [[nodiscard]] std::string ServerFailures() const;
    // The Subject line of every delivered transaction's data, in order (of
    // m_smtp, or of another server).
    [[nodiscard]] std::vector<std::string> DeliveredSubjects() const { return DeliveredSubjects(m_smtp); }
    [[nodiscard]] static std::vector<std::string> DeliveredSubjects(const ScriptedSmtpServer& server);

    ScriptedSmtpServer m_smtp;
};

} // namespace kavrin::test
