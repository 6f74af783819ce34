// The service's unit file and the systemctl calls of the setup.
#include "platform/servicectl/ServiceManager.h"

#include "platform/process/RunProgram.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavrin {

namespace {

// Upper limit for every systemctl call except Start, which uses the longer one below.
constexpr int kQuickCallMs = 2 * 60 * 1000;
// A start waits for the service to report that it runs; systemd's own start
// time-out ends a service that never does long before this.
constexpr int kStartCallMs = 10 * 60 * 1000;

// A variable that is set but empty counts as unset, so the result is empty only if the fallback
// is.
std::string FromEnvironment(const char* name, const char* fallback)
{
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

// systemctl ends its output with a line feed; without this, "loaded\n" would not compare equal to
// "loaded".
std::string Trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && (text[start] == '\n' || text[start] == ' '))
        ++start;
    return text.substr(start);
}

std::string SystemError(const std::string& what, int error) { return what + ": " + std::strerror(error); }

} // namespace

// The environment is read once, here; later changes to it do not reach an existing object.
ServiceManager::ServiceManager()
    : m_systemctl(FromEnvironment("KAVRIN_SYSTEMCTL", "systemctl")),
      m_unitFolder(FromEnvironment("KAVRIN_UNIT_DIR", "/etc/systemd/system"))
{
}

std::string ServiceManager::UnitPath() const
{
    // "/tmp/units" and "/tmp/units/" both give "/tmp/units/kavrin.service".
    std::string path = m_unitFolder;
    if (path.empty() || path.back() != '/')
        path += '/';
    return path + kUnitName;
}

// Every systemctl call passes through here, so the waiting hook and the failure details are the
// same for all of them.
ServiceManager::Outcome ServiceManager::Run(const std::vector<std::string>& arguments, int timeoutMs,
                                            std::string* output)
{
    const ProgramRun run = RunProgram(m_systemctl, arguments, timeoutMs, m_whileWaiting);
    // Filled before success is checked, so the caller gets whatever was printed even when the call
    // failed.
    if (output)
        *output = Trimmed(run.output);
    if (run.Succeeded())
        return {};
    Outcome failed = Outcome::Failure({});
    failed.command = "systemctl";
    for (const std::string& argument : arguments)
        failed.command += " " + argument;
    failed.exitCode = run.exitCode;
    // The three cases exclude each other. A time-out leaves the error text empty, and so does a
    // systemctl that fails silently; Property relies on the flag and the exit code then.
    if (!run.started) {
        failed.notStarted = true;
        failed.error = run.startError;
    } else if (run.timedOut) {
        failed.timedOut = true;
    } else {
        failed.error = Trimmed(run.errors);
    }
    return failed;
}

std::string ServiceManager::Property(const char* name, std::string* error)
{
    std::string value;
    // --value prints the bare value without the "LoadState=" in front, so the trimmed output is
    // the answer itself.
    const Outcome asked =
        Run({"show", std::string("--property=") + name, "--value", kUnitName}, kQuickCallMs, &value);
    if (!asked.ok) {
        // Takes the most telling reason available: the error text, else the time-out, else the
        // exit code, as in "Exit-Code 4". On success the caller's string is left untouched.
        if (error)
            *error = !asked.error.empty() ? asked.error
                     : asked.timedOut     ? std::string("keine Antwort")
                                          : "Exit-Code " + std::to_string(asked.exitCode);
        return {};
    }
    return value;
}

ServiceManager::Outcome ServiceManager::CheckManager()
{
    // No unit is named, so the question goes to the manager itself and works before the unit is
    // installed.
    return Run({"show", "--property=Version", "--value"}, kQuickCallMs);
}

ServiceManager::Outcome ServiceManager::WriteUnit(std::string_view text)
{
    const std::string target = UnitPath();
    // The temporary file lies in the target's folder because rename replaces a file in one step
    // only within one file system.
    std::string temporary = m_unitFolder + "/.kavrin.service.XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return Outcome::Failure(SystemError(target, errno));
    int error = 0;
    // write may take only part of the text, so the loop goes on from what is done; an interrupted
    // call is repeated.
    for (std::size_t done = 0; done < text.size() && error == 0;) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (errno != EINTR)
            error = errno;
    }
    // mkostemp creates the file with mode 0600, which would keep other users from reading the
    // unit.
    if (error == 0 && ::fchmod(fd, 0644) != 0)
        error = errno;
    // The content must reach the disk before the rename, or a crash could leave the final name on
    // an incomplete file.
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    // The descriptor is closed after a failure too, but the first error is the one kept.
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        // Uses the saved error, since unlink may have changed errno.
        return Outcome::Failure(SystemError(target, error));
    }
    return {};
}

ServiceManager::Outcome ServiceManager::RemoveUnit()
{
    const std::string target = UnitPath();
    if (::unlink(target.c_str()) != 0 && errno != ENOENT)
        return Outcome::Failure(SystemError(target, errno));
    return {};
}

// systemd notices a written or removed unit file only after this call; neither WriteUnit nor
// RemoveUnit makes it.
ServiceManager::Outcome ServiceManager::Reload() { return Run({"daemon-reload"}, kQuickCallMs); }
ServiceManager::Outcome ServiceManager::Enable() { return Run({"enable", kUnitName}, kQuickCallMs); }
ServiceManager::Outcome ServiceManager::Disable() { return Run({"disable", kUnitName}, kQuickCallMs); }
ServiceManager::Outcome ServiceManager::Start() { return Run({"start", kUnitName}, kStartCallMs); }
// Success means only that the stop was queued; ActiveState tells when the service is down.
ServiceManager::Outcome ServiceManager::RequestStop() { return Run({"stop", "--no-block", kUnitName}, kQuickCallMs); }

std::string ServiceManager::LoadState(std::string* error) { return Property("LoadState", error); }
std::string ServiceManager::ActiveState(std::string* error) { return Property("ActiveState", error); }

} // namespace kavrin
