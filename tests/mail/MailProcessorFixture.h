// A mail-processing object with its configuration (m_config) and state
// (m_state) in a private program folder, the ground of the delivery and
// mailbox fixtures: the working directory and the registry
// live in a temp folder for the test's duration, the log and the event
// warnings are recorded, and the message code's fixed pauses are skipped.
// At the end the queue is freed and everything is put back.
#pragma once

#include "core/config/Kavrin_Configuration.h"
#include "mail/MailProcessor.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/TempFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace kavrin::test {

class MailProcessorFixture : public ::testing::Test {
protected:
    MailProcessorFixture();
    ~MailProcessorFixture() override;

    // Queues an inbound message of the mail text `text` (lines separated by
    // "\n"; the file gets them with CR LF and leading dots doubled), parsed
    // as if it had been received, and returns it.
    cMessage& Queue(const std::string& text);

    // Every log line joined with line feeds, for failure output.
    [[nodiscard]] std::string LogText() const;
    // Whether some log line equals `line`.
    [[nodiscard]] bool Logged(const std::string& line) const;
    // The ".msg" files in the program folder, and those of mails still
    // arriving (".msg.part"), sorted by name.
    [[nodiscard]] std::vector<std::string> MessageFilesOnDisk() const;

    TempFolder m_folder;
    std::filesystem::path m_previousDirectory;
    RecordingLog m_log;
    std::vector<std::string> m_eventWarnings;
    Kavrin_Configuration m_config;
    MailProcessor m_app{m_config};
    kavrin::MailState& m_state = m_app.State();
};

} // namespace kavrin::test
