/*
 * Mails are built as text and queued through the base fixture, and what the spam pass did to them
 * is read back from the message's file, so header checks see what was really written. The table
 * lookup answers in place of DNS. A test sets up m_config and the queue first, runs the pass, then
 * calls the readers.
 */
#include "tests/mail/spam/SpamFixture.h"

#include "core/codec/EncodedWords.h"
#include "core/config/ConfigRecords.h"
#include "tests/support/TextFile.h"

#include <gtest/gtest.h>

#include <sstream>

namespace kavrin::test {

spam::LookupAnswer TableLookup::Lookup(const std::string& name)
{
    // Recorded before the search, so names without an answer show up in asked too.
    asked.push_back(name);
    const auto it = answers.find(name);
    return it == answers.end() ? spam::LookupAnswer::Nothing : it->second;
}

SpamFixture::SpamFixture()
{
    m_config.Enable_Antispam = true;
    m_config.Antispam_Mode = 1;
    m_config.Spam_Operator = "spam@firma.test";
}

cMessage& SpamFixture::QueueFrom(const std::vector<std::string>& addresses, const std::string& subject)
{
    std::string text;
    // The first address becomes the topmost Received line; an empty list gives a mail without one.
    for (const auto& address : addresses)
        text += "Received: from relay (relay [" + address + "]) by mx.example.org\n";
    text += "From: sender@example.org\nTo: kollege@firma.test\nSubject: " + subject + "\n\nText.\n";
    return Queue(text);
}

void SetZones(Kavrin_Configuration& config, const std::vector<std::string>& names)
{
    config.Spamservers.clear();
    for (const auto& name : names) {
        auto zone = std::make_shared<Spamserver_Properties>();
        zone->Name = name;
        config.Spamservers.push_back(zone);
    }
}

std::string SpamFixture::FileOf(const cMessage& message)
{
    const std::filesystem::path path = message.GetFileName();
    return std::filesystem::exists(path) ? ReadTextFile(path) : "<missing>";
}

std::vector<std::string> SpamFixture::SpamChecks(const cMessage& message)
{
    std::vector<std::string> values;
    std::istringstream lines(FileOf(message));
    std::string line;
    const std::string name = "X-KAVRIN-SPAMCHECK: ";
    while (std::getline(lines, line)) {
        if (line.rfind(name, 0) != 0)
            continue;
        // getline removes the line feed but leaves the carriage return of a CRLF file, so one is
        // cut here. The line starts with the name, so back() has a character to read.
        const std::string value = line.substr(name.size(), line.size() - name.size() - (line.back() == '\r' ? 1 : 0));
        // A header line is ASCII: the verdict's German text travels as
        // encoded words, and reads back as it was.
        for (const char c : value)
            if (static_cast<unsigned char>(c) >= 0x80)
                ADD_FAILURE() << "8-bit header value: " << value;
        values.push_back(DecodeEncodedWords(value));
    }
    return values;
}

std::vector<const cMessage*> SpamFixture::QueuedMessages() const
{
    std::vector<const cMessage*> messages;
    // The pointers are borrowed from the queue and dangle once their message is destroyed.
    for (const auto& message : m_state.m_queue)
        messages.push_back(message.get());
    return messages;
}

} // namespace kavrin::test
