// A mail-processing object set up for mailbox sessions in a private
// program folder: the working directory and the registry are in a temp
// folder for the test's duration, the log and the event warnings are
// recorded, and the message code's fixed pauses are skipped. Helpers build
// accounts and read what the session left behind.
#pragma once

#include "core/config/ConfigRecords.h"
#include "mail/MailProcessor.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/TempFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace kavrin::test {

class FetchFixture : public ::testing::Test {
protected:
    FetchFixture();
    ~FetchFixture() override;

    // An account for 127.0.0.1:port with user "joe", password "secret",
    // mode 0 and a time-out of `timeout` seconds.
    static POP3_IMAP_Properties Account(unsigned port, bool imap = false, int timeout = 10);

    // Runs one session as the mail cycle would (fresh address-switch flag).
    void Fetch(const POP3_IMAP_Properties& account);

    // Every log line joined with line feeds, for failure output.
    std::string LogText() const;
    // Whether some log line equals `line`.
    bool Logged(const std::string& line) const;
    // Whether some log line starts with `prefix`.
    bool LoggedStart(const std::string& prefix) const;
    // The bytes of each queued message's file, in queue order.
    std::vector<std::string> QueuedFiles() const;
    // ".msg" files in the program folder.
    std::vector<std::string> MessageFilesOnDisk() const;
    std::vector<std::string> UidKeys() const;

    TempFolder folder_;
    std::filesystem::path previousDirectory_;
    RecordingLog log_;
    std::vector<std::string> eventWarnings_;
    MailProcessor app_;
};

} // namespace kavrin::test
