// The Debian package as an administrator meets it, where systemd cannot run
// as PID 1: the package unpacked into a temporary root, its postinst run
// (it creates the system user and group kavrin on this machine), and the
// packaged KavrinSrv started as its unit starts it: as the unit's user with
// its groups, environment, umask and working folder, no capabilities and no
// new privileges, in state and run folders made as systemd makes them. It
// reports ready, runs a cycle from a private dovecot to a scripted Exchange
// (asked for through the control socket in the run folder) and stops cleanly.
#include "core/FormatResourceMessage.h"
#include "platform/control/ControlSocket.h"
#include "platform/registry/Registry.h"
#include "tests/service/ServiceTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/NotifyListener.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <grp.h>
#include <map>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace kavrin::test {
namespace {

namespace fs = std::filesystem;

// The [Service] settings of a unit file; a key given twice keeps both values.
using UnitSettings = std::map<std::string, std::vector<std::string>>;

UnitSettings ReadServiceSection(const fs::path& unit)
{
    UnitSettings settings;
    std::ifstream in(unit);
    std::string line, section;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            section = line;
            continue;
        }
        const auto eq = line.find('=');
        if (section == "[Service]" && eq != std::string::npos)
            settings[line.substr(0, eq)].push_back(line.substr(eq + 1));
    }
    return settings;
}

std::string Last(const UnitSettings& settings, const std::string& key)
{
    const auto it = settings.find(key);
    return it == settings.end() || it->second.empty() ? "" : it->second.back();
}

std::vector<std::string> Words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

// "Name:\tvalue" of /proc/PID/status.
std::string ProcStatus(pid_t pid, const std::string& name)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(name + ":", 0) == 0)
            return line.substr(line.find_first_not_of(" \t", name.size() + 1));
    return {};
}

fs::path FindPackage()
{
    const char* dir = std::getenv("KAVRIN_PACKAGE_DIR");
    if (!dir)
        return {};
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".deb" && e.path().filename().string().rfind("kavrin_", 0) == 0)
            return e.path(); // the service package
    return {};
}

void MakeOwnedFolder(const fs::path& path, const std::string& octalMode, uid_t uid, gid_t gid)
{
    fs::create_directories(path);
    ASSERT_EQ(::chmod(path.c_str(), static_cast<mode_t>(std::stoul(octalMode, nullptr, 8))), 0);
    ASSERT_EQ(::chown(path.c_str(), uid, gid), 0);
}

TEST(InstalledService, RunsACycleAsItsOwnUserWithTheUnitsEnvironment)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: it creates the user kavrin and starts the service as that user";
    if (!fs::exists("/usr/bin/setpriv") || !fs::exists("/usr/sbin/adduser"))
        GTEST_SKIP() << "needs setpriv (util-linux) and adduser";
    const fs::path package = FindPackage();
    ASSERT_FALSE(package.empty()) << "no package in $KAVRIN_PACKAGE_DIR (built by Install.Package)";

    ServiceHome home;
    const fs::path root = home.Root() / "root"; // the machine's file system
    ASSERT_EQ(::chmod(home.Root().c_str(), 0755), 0);
    std::string output;
    ASSERT_EQ(RunCommand({"/usr/bin/dpkg-deb", "-x", package.string(), root.string()}, &output), 0) << output;
    const fs::path control = home.Root() / "control";
    ASSERT_EQ(RunCommand({"/usr/bin/dpkg-deb", "-e", package.string(), control.string()}, &output), 0) << output;

    // postinst creates the user and group, and may run again (an upgrade).
    for (int run = 0; run < 2; ++run)
        ASSERT_EQ(RunCommand({"/bin/sh", (control / "postinst").string(), "configure"}, &output), 0) << output;

    const fs::path unitFile = root / "usr/lib/systemd/system/kavrin.service";
    const UnitSettings unit = ReadServiceSection(unitFile);
    ASSERT_FALSE(unit.empty()) << unitFile;
    const std::string user = Last(unit, "User");
    const passwd* pw = ::getpwnam(user.c_str());
    ASSERT_NE(pw, nullptr) << "postinst did not create the user " << user;
    const uid_t uid = pw->pw_uid;
    const std::string userHome = pw->pw_dir;
    EXPECT_LT(uid, 1000u) << "not a system user";
    EXPECT_EQ(std::string(pw->pw_shell), "/usr/sbin/nologin");
    const group* gr = ::getgrnam(Last(unit, "Group").c_str());
    ASSERT_NE(gr, nullptr) << "postinst did not create the group " << Last(unit, "Group");
    const gid_t gid = gr->gr_gid;
    EXPECT_EQ(pw->pw_gid, gid);

    // The unit's environment; its state and run folders are where systemd
    // makes them, here below the temporary root.
    std::map<std::string, std::string> environment;
    for (const auto& line : unit.at("Environment"))
        for (const auto& entry : Words(line))
            environment[entry.substr(0, entry.find('='))] = entry.substr(entry.find('=') + 1);
    const std::string stateFolder = "/var/lib/" + Last(unit, "StateDirectory");
    const std::string runFolder = "/run/" + Last(unit, "RuntimeDirectory");
    ASSERT_EQ(environment["KAVRIN_HOME"], stateFolder);
    ASSERT_EQ(environment["KAVRIN_RUNDIR"], runFolder);
    ASSERT_EQ(Last(unit, "WorkingDirectory"), stateFolder);
    EXPECT_EQ(userHome, stateFolder);
    const fs::path state = root / fs::path(stateFolder).relative_path();
    const fs::path run = root / fs::path(runFolder).relative_path();
    for (auto& [name, value] : environment)
        if (value.rfind(stateFolder, 0) == 0 || value.rfind(runFolder, 0) == 0)
            value = (root / fs::path(value).relative_path()).string();
    fs::create_directories(state.parent_path());
    fs::create_directories(run.parent_path());
    MakeOwnedFolder(state, Last(unit, "StateDirectoryMode"), uid, gid);
    MakeOwnedFolder(run, Last(unit, "RuntimeDirectoryMode"), uid, gid);

    Dovecot dovecot;
    dovecot.AddUser("installed", "secret");
    dovecot.AddMessage("installed", FirmMail("installed"));
    ScriptedSmtpServer smtp;
    auto config = home.BaseConfiguration(smtp.Port());
    config.Mailboxes = {DovecotMailbox(dovecot, "installed")};
    SetRegistryPath((state / "registry.db").string());
    ASSERT_TRUE(config.SaveToRegistry());
    SetRegistryPath({});
    for (const auto& e : fs::directory_iterator(state)) { // as if written under the unit's user and umask
        ASSERT_EQ(::chown(e.path().c_str(), uid, gid), 0) << e.path();
        ASSERT_EQ(::chmod(e.path().c_str(), 0640), 0) << e.path();
    }

    NotifyListener manager(home.Root() / "notify");
    ASSERT_EQ(::chmod(manager.Path().c_str(), 0666), 0);

    // As systemd starts it: user, groups, no capabilities, no new privileges,
    // a clean environment with the unit's, the unit's umask and folder.
    std::string groups;
    for (const auto& g : Words(Last(unit, "SupplementaryGroups")))
        groups += (groups.empty() ? "" : ",") + g;
    const std::vector<std::string> exec = Words(Last(unit, "ExecStart"));
    ASSERT_GE(exec.size(), 2u);
    ServiceProcess::Options options;
    options.home = state;
    options.output = home.Root() / "service.out";
    options.binary = root / fs::path(exec[0]).relative_path();
    options.args.assign(exec.begin() + 1, exec.end());
    options.launcher = {"/usr/bin/setpriv", "--reuid=" + user, "--regid=" + Last(unit, "Group"),
                        "--groups=" + groups, "--inh-caps=-all", "--bounding-set=-all", "--no-new-privs",
                        "--", "/usr/bin/env", "-i", "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
                        "HOME=" + state.string(), "USER=" + user, "LOGNAME=" + user, "SHELL=/usr/sbin/nologin",
                        "NOTIFY_SOCKET=" + manager.Path()};
    for (const auto& [name, value] : environment)
        options.launcher.push_back(name + "=" + value);
    options.launcher.insert(options.launcher.end(), {"/bin/sh", "-c", "umask \"$1\" && cd \"$2\" && shift 2 && exec \"$@\"",
                                                     "sh", Last(unit, "UMask"), state.string()});
    ServiceProcess service(options);
    ASSERT_TRUE(manager.WaitFor("READY=1", kStartMs)) << service.Output();

    EXPECT_EQ(ProcStatus(service.Pid(), "Uid"), std::to_string(uid) + "\t" + std::to_string(uid) + "\t" +
                                                    std::to_string(uid) + "\t" + std::to_string(uid));
    EXPECT_EQ(ProcStatus(service.Pid(), "CapBnd"), "0000000000000000");
    EXPECT_EQ(ProcStatus(service.Pid(), "NoNewPrivs"), "1");
    const group* dip = ::getgrnam("dip");
    ASSERT_NE(dip, nullptr);
    EXPECT_NE((" " + ProcStatus(service.Pid(), "Groups")).find(" " + std::to_string(dip->gr_gid) + " "),
              std::string::npos);
    ASSERT_TRUE(fs::exists(run / ControlSocket::kName));

    std::string error;
    ASSERT_TRUE(ControlSocket::Send(run.string() + "/", 128, &error)) << error;
    ASSERT_TRUE(service.WaitForLog(Text(TextId::MailCycleFinished), kCycleMs)) << service.LogText();
    EXPECT_EQ(DeliveredSubjects(smtp), std::vector<std::string>{"installed"});
    EXPECT_EQ(dovecot.MessageCount("installed"), 0u);

    service.Signal(SIGTERM);
    EXPECT_TRUE(manager.WaitFor("STOPPING=1", kStartMs));
    EXPECT_EQ(service.WaitForExit(kCycleMs), 0) << service.Output();
    EXPECT_FALSE(fs::exists(run / ControlSocket::kName));

    // What the service wrote belongs to its user and is closed to others.
    struct stat log{};
    ASSERT_EQ(::stat((state / "KavrinSrv.log").c_str(), &log), 0);
    EXPECT_EQ(log.st_uid, uid);
    for (const auto& e : fs::recursive_directory_iterator(state))
        EXPECT_EQ(e.status().permissions() & fs::perms::others_all, fs::perms::none) << e.path();
}

} // namespace
} // namespace kavrin::test
