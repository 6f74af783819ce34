// The FTP client against a real vsftpd with a local account that exists
// only inside the test's private namespace: binary files up and down over
// passive and active data connections, compared byte for byte, the
// directory listing, and a refused download that leaves the local file.
#include "core/FormatResourceMessage.h"
#include "net/ftp/ccFtpClient.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestAccount.h"
#include "tests/support/TextFile.h"
#include "tests/support/Vsftpd.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Every byte value, in an order that is not a simple run.
std::string BinaryContent(std::size_t size)
{
    std::string bytes(size, '\0');
    std::uint32_t state = 12345;
    for (char& b : bytes) {
        state = state * 1103515245u + 12345u;
        b = static_cast<char>(state >> 24);
    }
    return bytes;
}

} // namespace

TEST(FtpThroughVsftpd, BinaryFilesUpAndDownPassiveAndActive)
{
    KAVRIN_IN_PRIVATE_NETWORK();
    kavrin::test::PreparePrivateNetwork();
    kavrin::test::TempFolder folder;
    const auto account = kavrin::test::AddTestAccount("kavrinftp", "Geheim 42!", folder / "home");
    kavrin::test::Vsftpd server(account);

    const std::string content = BinaryContent(1 << 20);
    kavrin::test::WriteTextFile(folder / "original.bin", content);

    ccFtpClient client;
    ASSERT_TRUE(client.Logon(kavrin::test::Vsftpd::kHost, server.Port(), account.name, account.password, "", "", "",
                             "", 0, 0))
        << client.Message() << " " << client.Reason() << server.Log();
    for (const bool passive : {true, false}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        const std::string remote = passive ? "passive.bin" : "active.bin";
        ASSERT_TRUE(client.TransferFile(remote, folder / "original.bin", passive, false))
            << client.Message() << " " << client.Reason() << server.Log();
        EXPECT_EQ(kavrin::test::ReadTextFile(account.home + "/" + remote), content);

        // Down again over the other kind of data connection, over an
        // existing local file.
        const std::string back = folder / ("back-" + remote);
        kavrin::test::WriteTextFile(back, "stale");
        ASSERT_TRUE(client.TransferFile(remote, back, !passive, true)) << client.Message() << " " << client.Reason();
        EXPECT_TRUE(kavrin::test::ReadTextFile(back) == content);
        EXPECT_FALSE(std::filesystem::exists(back + ".new"));
    }

    // A file the server does not have: the local one stays.
    kavrin::test::WriteTextFile(folder / "kept.bin", "kept");
    EXPECT_FALSE(client.TransferFile("missing.bin", folder / "kept.bin", true, true));
    EXPECT_TRUE(client.Message().starts_with("550")) << client.Message();
    EXPECT_EQ(kavrin::test::ReadTextFile(folder / "kept.bin"), "kept");

    // The listing names both files, dated today, and not the folder.
    std::filesystem::create_directory(account.home + "/folder");
    std::vector<ccFtpDirEntry> entries;
    ASSERT_TRUE(client.ListRemoteDirectory(entries)) << client.Message() << " " << client.Reason();
    std::vector<std::string> names;
    for (const auto& entry : entries)
        names.push_back(entry.m_strName);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"active.bin", "passive.bin"}));
    const std::time_t now = std::time(nullptr);
    for (const auto& entry : entries) {
        EXPECT_LE(entry.m_time, now);
        EXPECT_GT(entry.m_time, now - 2 * 24 * 3600);
    }
    client.Logoff();
}

TEST(FtpThroughVsftpd, WrongPasswordFailsTheLogon)
{
    KAVRIN_IN_PRIVATE_NETWORK();
    kavrin::test::PreparePrivateNetwork();
    kavrin::test::TempFolder folder;
    const auto account = kavrin::test::AddTestAccount("kavrinftp", "Geheim 42!", folder / "home");
    kavrin::test::Vsftpd server(account);
    ccFtpClient client;
    EXPECT_FALSE(client.Logon(kavrin::test::Vsftpd::kHost, server.Port(), account.name, "falsch", "", "", "", "", 0, 0));
    EXPECT_TRUE(client.Message().starts_with("530")) << client.Message();
}
