/*
 * Prepares a home folder for one fixed uid and gid, then overlays the three account files with
 * their current text plus one new entry each. The password reaches the shadow entry only as a hash
 * computed by the openssl tool. A failed step throws, so the account is returned only after all
 * three overlays have been requested.
 */
#include "tests/support/TestAccount.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/TextFile.h"

#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace kavrin::test {

namespace {

// An id that the machine's own account files do not use.
constexpr unsigned kAccountId = 64123;

// The fixed salt makes equal passwords hash equally. The tool's trailing line break is stripped
// because it would otherwise cut the shadow entry in two after the hash.
std::string Hash(const std::string& password)
{
    std::string output;
    if (RunCommand({"/usr/bin/openssl", "passwd", "-6", "-salt", "kavrintest", password}, &output) != 0)
        throw std::runtime_error("openssl passwd failed: " + output);
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
        output.pop_back();
    return output;
}

std::string WithLine(const std::string& file, const std::string& line)
{
    // An unreadable file reads as empty, so the result is then just the new line. If the last line
    // lacks its newline, one is added first, or the new entry would be glued onto it.
    std::string text = ReadTextFile(file);
    if (!text.empty() && text.back() != '\n')
        text += '\n';
    return text + line + "\n";
}

} // namespace

TestAccount AddTestAccount(const std::string& name, const std::string& password, const std::string& home)
{
    if (password.find(':') != std::string::npos)
        throw std::invalid_argument("a test account's password must not hold ':'");
    TestAccount account{name, password, kAccountId, kAccountId, home};
    std::filesystem::create_directories(home);
    if (::chown(home.c_str(), account.uid, account.gid) != 0)
        throw std::runtime_error("cannot hand " + home + " to the test account");
    // The account must be able to pass the (private, root-owned) folder
    // that holds its home.
    const std::string parent = std::filesystem::path(home).parent_path();
    // Mode 0711 lets other users pass through the parent without listing it. A home directly in
    // /tmp skips this, leaving that shared folder's mode alone.
    if (parent != "/tmp" && ::chmod(parent.c_str(), 0711) != 0)
        throw std::runtime_error("cannot open " + parent + " for the test account");
    const std::string id = std::to_string(kAccountId);
    // For name "joe" and home "/tmp/t/home" the entry is "joe:x:64123:64123::/tmp/t/home:/bin/sh";
    // the x refers password checks to the shadow file.
    OverlayFile("/etc/passwd", WithLine("/etc/passwd", name + ":x:" + id + ":" + id + "::" + home + ":/bin/sh"));
    OverlayFile("/etc/shadow", WithLine("/etc/shadow", name + ":" + Hash(password) + ":19000:0:99999:7:::"), 0640);
    OverlayFile("/etc/group", WithLine("/etc/group", name + ":x:" + id + ":"));
    return account;
}

} // namespace kavrin::test
