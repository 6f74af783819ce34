// The signature update through a real HTTP proxy (a private tinyproxy) to
// the update host, as a site with a proxy fetches it.
#include "core/FormatResourceMessage.h"
#include "core/config/Kavrin_Configuration.h"
#include "mail/av/AntivirusEngine.h"
#include "mail/av/EnginePublisher.h"
#include "mail/av/SignatureUpdate.h"
#include "platform/registry/Registry.h"
#include "tests/mail/av/AvTestSupport.h"
#include "tests/support/HttpFileServer.h"
#include "tests/support/RecordingLog.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Tinyproxy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace kavrin::test {
namespace {

namespace fs = std::filesystem;

// A site's configuration with its program folder in `home` (which gets the
// publisher's key) and every fetch through the proxy on 127.0.0.1:port.
Kavrin_Configuration ThroughProxy(const TempFolder& home, int port)
{
    Kavrin_Configuration config;
    config.ProgramFolder = home.path().string() + "/";
    // Without this key the update refuses to fetch anything.
    InstallPublisherKey(home.path());
    config.External_source_IP = "Default";
    config.UseHTTPProxy = true;
    config.HTTPProxy = "127.0.0.1";
    // Passed on unchecked, so that a test can store a port out of range.
    config.HTTPProxyPort = port;
    return config;
}

TEST(SignatureUpdateThroughTinyproxy, FetchesTheListAndEveryFile)
{
    // home is the site's program folder, engine the publisher's source, and site what the web
    // server hands out.
    TempFolder home, engine, site;
    SetRegistryPath(home / "registry.db");
    InstallTestEngine(engine.path());
    // The published folder's content itself becomes AV/ at the site. Left where InstallTestEngine
    // puts it, the plug-in would be listed one AV too deep.
    fs::rename(engine / "AV/unamscan.so", engine / "unamscan.so");
    // Removes an empty folder and throws if anything is left in it.
    fs::remove(engine / "AV");
    std::ofstream(engine / "main.sig") << "signatures\n";
    ASSERT_EQ(av::PublishEngineFolder(engine.path().string(), site.path().string(), 1700000000,
                                         TestPublisherPrivateKey()).error, "");
    HttpFileServer web(site.path());
    Tinyproxy proxy;
    ::setenv("KAVRIN_AV_UPDATE_HOST", web.HostAndPort().c_str(), 1);

    Kavrin_Configuration config = ThroughProxy(home, static_cast<int>(proxy.Port()));
    RecordingLog log;
    std::string version;
    EXPECT_TRUE(UpdateAntivirusSignatures(config, &log, version)) << proxy.Log();
    // The signature is fetched right after the list and before any file; four requests mean that
    // nothing was fetched twice.
    EXPECT_EQ(web.Requests(), (std::vector<std::string>{"/chkavlist.xml", "/chkavlist.xml.sig", "/updates/AV/main.sig",
                                                        "/updates/AV/unamscan.so"}));
    // Files travel as Base64, so equal text shows that the update decoded them.
    EXPECT_EQ(ReadFile(home / "AV/main.sig"), "signatures\n");
    EXPECT_TRUE(StartAntivirusEngine(&log, config.ProgramFolder, version)) << AntivirusStartFailure();
    // Unloaded while home, which holds the plug-in, still exists.
    EXPECT_TRUE(UnloadAntivirusEngine());

    ::unsetenv("KAVRIN_AV_UPDATE_HOST");
    SetRegistryPath("");
}

TEST(SignatureUpdateThroughAProxy, AStoredProxyPortNoSocketCanTakeIsNamedAsEveryStoredPortIs)
{
    TempFolder home;
    SetRegistryPath(home / "registry.db");
    ::setenv("KAVRIN_AV_UPDATE_HOST", "127.0.0.1:9", 1);
    // 65536 is the first number above the range. Cut to 16 bits, 99999 would turn into 34463 and
    // -1 into 65535, both usable ports, so the number must be checked before it is narrowed.
    for (const int port : {99999, 0, -1, 65536}) {
        SCOPED_TRACE(port);
        const Kavrin_Configuration config = ThroughProxy(home, port);
        // A new log for each port, so that a line from an earlier round cannot satisfy the search.
        RecordingLog log;
        std::string version;
        EXPECT_FALSE(UpdateAntivirusSignatures(config, &log, version));
        // The message has to carry the number as stored, not a narrowed one.
        const std::string named = FormatResourceMessage(TextId::StoredPortOutOfRange, port, "127.0.0.1");
        EXPECT_TRUE(std::any_of(log.lines.begin(), log.lines.end(),
                                [&](const std::string& line) { return line.find(named) != std::string::npos; }))
            << ::testing::PrintToString(log.lines);
    }
    ::unsetenv("KAVRIN_AV_UPDATE_HOST");
    // Lets go of the registry file before its temporary folder is removed.
    SetRegistryPath("");
}

} // namespace
} // namespace kavrin::test
