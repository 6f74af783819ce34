// The test engine: an antivirus plug-in (platform/antivirus/EngineInterface.h)
// that finds the EICAR test file's string anywhere in a file and reports it
// as "Eicar-Test-Signature". Three more marker texts make it misbehave the
// way an engine may, for the driver's tests:
//   KAVRIN-TEST-NAME-WITHOUT-END  infected, the name fills the whole result
//                                 area without an ending NUL byte
//   KAVRIN-TEST-BLANK-NAME        infected flag with a name of blanks only
//   KAVRIN-TEST-SCAN-ERROR        the scan fails (return value 5)
// It keeps no state; each load is a fresh one. The name of its finding is
// KAVRIN_TEST_ENGINE_NAME, so that versions built with other names tell
// which of them scanned. Whenever it is loaded into a process, it appends
// that name and a line end to the file $KAVRIN_TEST_ENGINE_LOADED (when set):
// a test sees whether a plug-in's code ever ran, and where.
#include "platform/antivirus/EngineInterface.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kEicar = "X5O!P%@AP[4\\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";
constexpr std::string_view kNameWithoutEnd = "KAVRIN-TEST-NAME-WITHOUT-END";
constexpr std::string_view kBlankName = "KAVRIN-TEST-BLANK-NAME";
constexpr std::string_view kScanError = "KAVRIN-TEST-SCAN-ERROR";

constexpr std::string_view kName = KAVRIN_TEST_ENGINE_NAME;

__attribute__((constructor)) void RecordLoad()
{
    const char* record = std::getenv("KAVRIN_TEST_ENGINE_LOADED");
    if (!record || !*record)
        return;
    const int fd = ::open(record, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    const std::string line = std::string(kName) + "\n";
    (void)!::write(fd, line.data(), line.size());
    ::close(fd);
}

enum class Finding { Clean, Eicar, NameWithoutEnd, BlankName, ScanError, Unreadable };

Finding Examine(const char* path)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Finding::Unreadable;
    std::string window;
    char block[65536];
    Finding finding = Finding::Clean;
    for (;;) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0) {
            finding = Finding::Unreadable;
            break;
        }
        if (n == 0)
            break;
        window.append(block, static_cast<std::size_t>(n));
        if (window.find(kEicar) != std::string::npos)
            finding = Finding::Eicar;
        else if (window.find(kNameWithoutEnd) != std::string::npos)
            finding = Finding::NameWithoutEnd;
        else if (window.find(kBlankName) != std::string::npos)
            finding = Finding::BlankName;
        else if (window.find(kScanError) != std::string::npos)
            finding = Finding::ScanError;
        if (finding != Finding::Clean)
            break;
        // Keep what a text crossing into the next block may start with.
        if (window.size() > kEicar.size())
            window.erase(0, window.size() - kEicar.size());
    }
    ::close(fd);
    return finding;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) std::int32_t GetKernelVersion(std::int32_t* major, std::int32_t* minor)
{
    if (major)
        *major = 1;
    if (minor)
        *minor = 0;
    return 0;
}

__attribute__((visibility("default"))) std::int32_t UnaAPIFileTest(const char* path, std::int32_t, std::int32_t,
                                                                  unsigned char* result)
{
    using kavrin::antivirus::kFileTestResultSize;
    std::memset(result, 0, kFileTestResultSize);
    switch (Examine(path)) {
    case Finding::Clean:
        return 0;
    case Finding::Eicar:
        result[0] = 1;
        std::memcpy(result + 1, kName.data(), kName.size());
        return 0;
    case Finding::NameWithoutEnd:
        result[0] = 1;
        std::memset(result + 1, 'W', kFileTestResultSize - 1);
        return 0;
    case Finding::BlankName:
        result[0] = 1;
        std::memcpy(result + 1, " \t  ", 4);
        return 0;
    case Finding::ScanError:
    case Finding::Unreadable:
        break;
    }
    return 5;
}

} // extern "C"
