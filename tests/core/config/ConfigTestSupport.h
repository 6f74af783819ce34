// Fixtures of the configuration tests: a message whose facts a test sets,
// a phone book a test controls, and (from tests/support/ConfigFixtures.h) a
// configuration with every member set and a dump of a registry key tree.
#pragma once

#include "core/config/Kavrin_Configuration.h"
#include "core/config/MessageFacts.h"
#include "platform/dialer/Dialer.h"
#include "tests/support/ConfigFixtures.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kavrin::test {

class FakeMessage : public MessageFacts {
public:
    std::string from, recipients, subject, attachments, body, header;
    std::int64_t size = 1000;
    bool failSize = false; // GetSize throws as for an unopenable file

    // What the actions did.
    std::string forwardTo;
    bool distribute = true;
    std::vector<std::string> envelope;
    bool deleted = false;
    int sizeQueries = 0;

    const std::string& SenderText() const override { return from; }
    const std::string& RecipientText() const override { return recipients; }
    const std::string& SubjectText() const override { return subject; }
    const std::string& AttachmentNamesText() const override { return attachments; }
    std::int64_t GetSize() override;
    bool BodyContains(std::string_view lowerText) override;
    bool HeaderContains(std::string_view lowerText) override;
    // The body as it stands; the header's lines (cut at LF) as its fields.
    std::string BodyAsRead(std::size_t) override { return body; }
    void ForEachHeaderField(const std::function<bool(std::string_view)>& visit) override;
    void RedirectTo(const std::string& target) override;
    void MarkForDeletion() override { deleted = true; }
    std::unique_ptr<MessageFacts> MakeCopyFor(const std::string& target) override;
};

class FakeDialer : public kavrin::Dialer {
public:
    bool available = true;
    std::vector<std::string> entries;

    std::optional<std::vector<std::string>> ListEntries() override;
    std::vector<DialupConnection> ActiveConnections() override { return {}; }
    bool Dial(const std::string&, const std::string&, const std::string&, std::string& error) override
    {
        error = "fake";
        return false;
    }
    bool HangUp(const std::string&) override { return true; }
};

// Installs a FakeDialer for the scope of a test.
class FakeDialerScope {
public:
    FakeDialerScope();
    ~FakeDialerScope();
    FakeDialer& dialer() { return *m_dialer; }

private:
    std::shared_ptr<FakeDialer> m_dialer;
};

// Writes a value below SOFTWARE\<product>\<path>.
void StoreNumber(const std::string& product, const std::string& path, const std::string& name, std::uint32_t v);
void StoreText(const std::string& product, const std::string& path, const std::string& name, const std::string& v);
std::uint32_t ReadNumber(const std::string& product, const std::string& path, const std::string& name,
                         std::uint32_t fallback = 0xDEADBEEF);
std::string ReadText(const std::string& product, const std::string& path, const std::string& name,
                     const std::string& fallback = "<missing>");
bool KeyExists(const std::string& path);

} // namespace kavrin::test
