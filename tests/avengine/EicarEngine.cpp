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
//
// Built with KAVRIN_TEST_ENGINE_STATE_MB, it stands for an engine that
// keeps a compiled signature set: each start that finds none makes one of
// that many MB (touched, so it is resident memory), and the entry point
// ReleaseEngine gives it back and appends "<name> released" to the same
// file.
#include "platform/antivirus/EngineInterface.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kEicar = "X5O!P%@AP[4\\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";
constexpr std::string_view kNameWithoutEnd = "KAVRIN-TEST-NAME-WITHOUT-END";
constexpr std::string_view kBlankName = "KAVRIN-TEST-BLANK-NAME";
constexpr std::string_view kScanError = "KAVRIN-TEST-SCAN-ERROR";

constexpr std::string_view kName = KAVRIN_TEST_ENGINE_NAME;

void Record(const std::string& line)
{
    const char* record = std::getenv("KAVRIN_TEST_ENGINE_LOADED");
    if (!record || !*record)
        return;
    const int fd = ::open(record, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    (void)!::write(fd, line.data(), line.size());
    ::close(fd);
}

__attribute__((constructor)) void RecordLoad() { Record(std::string(kName) + "\n"); }

#ifdef KAVRIN_TEST_ENGINE_STATE_MB
constexpr std::size_t kStateBytes = std::size_t{KAVRIN_TEST_ENGINE_STATE_MB} << 20;
std::vector<char> g_state; // the "compiled signatures"
#endif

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
#ifdef KAVRIN_TEST_ENGINE_STATE_MB
    if (g_state.empty()) {
        try {
            g_state.assign(kStateBytes, 1);
        } catch (const std::bad_alloc&) {
            return 12;
        }
    }
#endif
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

#ifdef KAVRIN_TEST_ENGINE_STATE_MB
__attribute__((visibility("default"))) void ReleaseEngine()
{
    std::vector<char>().swap(g_state);
    Record(std::string(kName) + " released\n");
}
#endif

} // extern "C"
