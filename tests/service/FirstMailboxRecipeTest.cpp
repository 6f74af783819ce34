// The README's first-mailbox recipe, followed as written from a folder that
// is not the checkout (FirstMailboxRecipe.sh), against a private dovecot and
// a scripted Exchange, in a private network (the service's connectivity
// probe stays inside) and a PID namespace of its own (so the recipe's pidof
// finds this service only).
#include "core/FormatResourceMessage.h"
#include "res/TextIds.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Dovecot.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/ScriptedSmtpServer.h"
#include "tests/support/TempFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace kavrin::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::string Mail(const std::string& to, const std::string& subject)
{
    return "From: sender@example.org\nTo: " + to + "\nSubject: " + subject + "\nMessage-ID: <" + subject +
           "@example.org>\n\nText of " + subject + ".\n";
}

TEST(FirstMailboxRecipe, FetchesAndDeliversAsTheReadmeSays)
{
    KAVRIN_IN_PRIVATE_NETWORK();
    PreparePrivateNetwork("nameserver 127.0.0.1\noptions timeout:1 attempts:1\n");

    // A password the shell has to keep as it is.
    const std::string password = "se cret 'x\" $HOME";
    Dovecot dovecot;
    dovecot.AddUser("kavrin", password);
    dovecot.AddMessage("kavrin", Mail("anna@firma.test", "first"));
    dovecot.AddMessage("kavrin", Mail("Bob <bob@firma.test>", "second"));
    dovecot.AddMessage("kavrin", Mail("someone@elsewhere.example", "third"));
    ScriptedSmtpServer exchange;

    TempFolder folder;
    fs::create_directory(folder.path() / "start");
    const std::string settings = folder / "settings.sh";
    std::string quoted = "'";
    for (const char c : password)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    std::ofstream(settings) << "kavrin=" << KAVRIN_SOURCE_DIR << "\n"
                            << "export KAVRIN_HOME=" << (folder / "home") << "\n"
                            << "exchange=127.0.0.1\n"
                            << "exchange_port=" << exchange.Port() << "\n"
                            << "postmaster=postmaster@firma.test\n"
                            << "domain=firma.test\n"
                            << "mailbox_server=" << Dovecot::kHost << "\n"
                            << "mailbox_port=" << dovecot.Pop3Port() << "\n"
                            << "mailbox_user=kavrin\n"
                            << "mailbox_password=" << quoted << "\n";
    // The run command builds its build folder and starts the service from
    // there. Building the suite's own folder would relink the programs that
    // other tests are running at the same time, so the recipe gets a build
    // folder of its own: a project without sources, whose build has nothing
    // to do, with the service built for the suite linked in.
    const fs::path build = folder.path() / "build";
    std::string output;
    ASSERT_EQ(RunCommand({"/usr/bin/env", "cmake", "-S",
                          std::string(KAVRIN_SOURCE_DIR) + "/tests/service/PrebuiltService", "-B", build.string()},
                         &output),
              0)
        << output;
    fs::create_directories(build / "service");
    fs::create_symlink(fs::path(KAVRIN_BINARY_DIR) / "service" / "KavrinSrv", build / "service" / "KavrinSrv");
    ::setenv("KAVRIN_BUILD_DIR", build.c_str(), 1);
    output.clear();

    const int status = RunCommand({"/usr/bin/unshare", "--pid", "--fork", "--mount-proc", "/bin/bash",
                                   std::string(KAVRIN_SOURCE_DIR) + "/tests/service/FirstMailboxRecipe.sh",
                                   std::string(KAVRIN_SOURCE_DIR) + "/README.md", settings,
                                   (folder.path() / "start").string(),
                                   FormatResourceMessage(TextId::MailCycleFinished)},
                                  &output);
    ASSERT_EQ(status, 0) << output;

    // Each mail went to its addressee at the firm; the one for nobody of the
    // firm to the postmaster.
    EXPECT_EQ(exchange.Failures(), std::vector<std::string>{});
    const auto delivered = exchange.Delivered();
    ASSERT_EQ(delivered.size(), 3u) << output;
    EXPECT_THAT(delivered[0].offered, ElementsAre("anna@firma.test"));
    EXPECT_THAT(delivered[0].data, HasSubstr("Subject: first"));
    EXPECT_THAT(delivered[1].offered, ElementsAre("bob@firma.test"));
    EXPECT_THAT(delivered[2].offered, ElementsAre("postmaster@firma.test"));
    // Left on the server, as the recipe says.
    EXPECT_EQ(dovecot.MessageCount("kavrin"), 3u);
    // Nothing of the recipe landed where it was started.
    EXPECT_TRUE(fs::is_empty(folder.path() / "start"));
}

} // namespace
} // namespace kavrin::test
