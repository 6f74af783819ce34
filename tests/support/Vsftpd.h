// Vsftpd: a private vsftpd on a free port of 127.0.0.1 for one test, for
// the local account given (see TestAccount: inside a private namespace).
// The account may log on with its password, read and write in its home
// folder, and transfer over passive and active data connections. The
// configuration, log and the empty folder vsftpd needs live in the
// launcher's own temporary folder; it runs in its own process group and is
// stopped with the object. Construction throws std::runtime_error (with
// its log) when it does not come up.
#pragma once

#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestAccount.h"

#include <string>

namespace kavrin::test {

class Vsftpd {
public:
    explicit Vsftpd(const TestAccount& account);

    static constexpr const char* kHost = "127.0.0.1";
    [[nodiscard]] unsigned Port() const { return m_port; }
    [[nodiscard]] std::string Log() const;

private:
    TempFolder m_folder;
    unsigned m_port = 0;
    BackgroundProcess m_process;
};

} // namespace kavrin::test
