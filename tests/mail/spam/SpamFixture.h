// The ground of the spam pass tests: a mail-processing object in a private
// program folder (MailProcessorFixture) with the spam check switched on,
// mails queued from text, and a name lookup that answers from a table and
// records every name it was asked.
#pragma once

#include "mail/spam/DnsBlacklists.h"
#include "tests/mail/MailProcessorFixture.h"

#include <map>
#include <string>
#include <vector>

namespace kavrin::test {

// Answers from a table; a name it does not hold has no address.
class TableLookup : public spam::NameLookup {
public:
    spam::LookupAnswer Lookup(const std::string& name) override;

    std::map<std::string, spam::LookupAnswer> answers;
    std::vector<std::string> asked;
};

// Makes the configuration's blacklist zones the given ones, in order.
void SetZones(Kavrin_Configuration& config, const std::vector<std::string>& names);

class SpamFixture : public MailProcessorFixture {
protected:
    SpamFixture();

    // A mail from sender@example.org with the subject and one Received
    // line per address.
    cMessage& QueueFrom(const std::vector<std::string>& addresses, const std::string& subject = "Angebot");
    void SetZones(const std::vector<std::string>& names) { test::SetZones(m_config, names); }
    // The whole file of a message, or "<missing>".
    [[nodiscard]] static std::string FileOf(const cMessage& message);
    // The values of its X-KAVRIN-SPAMCHECK lines, in file order.
    [[nodiscard]] static std::vector<std::string> SpamChecks(const cMessage& message);
    // The messages of the queue, in order.
    [[nodiscard]] std::vector<const cMessage*> QueuedMessages() const;
};

} // namespace kavrin::test
