// A mail-processing object set up for mailbox sessions in a private
// program folder (see MailProcessorFixture). Helpers build accounts and
// read what the session left behind.
#pragma once

#include "core/config/ConfigRecords.h"
#include "tests/mail/MailProcessorFixture.h"
#include "tests/support/ScriptedLineServer.h"

#include <string>
#include <vector>

namespace kavrin::test {

// How the log line of a failed mailbox session starts.
inline const std::string kFailed = "POP3 Mail Abfrage nicht erfolgreich. Grund: ";
// The same failure of an IMAP session names its protocol.
inline const std::string kImapFailed = "IMAP Mail Abfrage nicht erfolgreich. Grund: ";

class FetchFixture : public MailProcessorFixture {
protected:
    FetchFixture();

    // An account for 127.0.0.1:port with user "joe", password "secret",
    // mode 0 and a time-out of `timeout` seconds.
    static POP3_IMAP_Properties Account(unsigned port, bool imap = false, int timeout = 10);

    // Runs one session as the mail cycle would (fresh address-switch flag).
    void Fetch(const POP3_IMAP_Properties& account);

    // Puts a certificate (PEM file) into the trust folder of the program
    // folder, where a TLS account's server certificate is looked for.
    void TrustCertificate(const std::string& certificateFile, const std::string& name = "server.pem");

    // Whether some log line starts with `prefix`.
    bool LoggedStart(const std::string& prefix) const;
    // The bytes of each queued message's file, in queue order.
    std::vector<std::string> QueuedFiles() const;
    // The keys recorded as fetched (not those of messages whose fetch
    // failed), in list order.
    std::vector<std::string> UidKeys() const;
};

// The start of a scripted server's conversation with the account of
// FetchFixture::Account: greeting and login (IMAP: and the INBOX selected).
ScriptedLineServer::Script Pop3Login();
ScriptedLineServer::Script ImapLogin();
// An IMAP server's answer to the body FETCH of message `number` tagged
// `tag`: the body as a literal, the closing line and the tagged OK.
std::string BodyReply(int number, const std::string& body, const std::string& tag);

} // namespace kavrin::test
