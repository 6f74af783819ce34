// Slapd: a private OpenLDAP server for one test, on a free port of
// 127.0.0.1, with a small company directory: a suffix, and people who carry
// SMTP proxy addresses like the objects of an Exchange organisation. The
// root DSE announces the suffix as defaultNamingContext (unless switched
// off). Configuration, schema, database and log live in a temporary
// folder; the server runs in its own process group, dies with the test
// process and is stopped when the object goes. Construction throws
// std::runtime_error with slapd's output when it does not come up.
#pragma once

#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kavrin::test {

class Slapd {
public:
    struct Person {
        std::string name;
        // Values as Exchange stores them, e.g. "SMTP:anna@firma.test".
        std::vector<std::string> proxyAddresses;
    };

    struct Options {
        std::string suffix = "dc=firma,dc=test";
        bool announceNamingContext = true;
        std::vector<Person> people;
    };

    explicit Slapd(Options options);
    ~Slapd();
    Slapd(const Slapd&) = delete;
    Slapd& operator=(const Slapd&) = delete;

    [[nodiscard]] std::string Uri() const;
    [[nodiscard]] uint16_t Port() const { return m_port; }
    // Stops the server early (a directory that went away).
    void Stop();
    [[nodiscard]] std::string LogText() const;

private:
    void WriteFiles() const;
    bool TryStart();

    Options m_options;
    TempFolder m_folder;
    uint16_t m_port = 0;
    BackgroundProcess m_process;
};

} // namespace kavrin::test
