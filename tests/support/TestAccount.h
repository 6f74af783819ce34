// TestAccount: a local user account that exists only inside one test's
// private network and mount namespace (KAVRIN_IN_PRIVATE_NETWORK), for peers
// that check logins against the system's accounts (vsftpd through PAM,
// dante's user/password method). /etc/passwd, /etc/shadow and /etc/group
// are overlaid with copies holding one more entry; the machine's own files
// are never touched. The home folder is the one given; it is made and
// handed to the account, and the folder holding it is opened for passing.
// Throws std::runtime_error when it cannot.
#pragma once

#include <string>
#include <sys/types.h>

namespace kavrin::test {

struct TestAccount {
    std::string name;
    std::string password;
    uid_t uid = 0;
    gid_t gid = 0;
    std::string home;
};

// Adds the account inside the namespace. The password must not hold ':'.
[[nodiscard]] TestAccount AddTestAccount(const std::string& name, const std::string& password,
                                         const std::string& home);

} // namespace kavrin::test
