// The published list of blacklist zones: the merge into the configuration
// (new names only, in file order, nothing a zone name cannot be), and the
// download through an HTTP proxy (a scripted one on loopback that shows the
// request and answers with the file), which leaves the file in the working
// directory; a failed fetch changes nothing.
#include "core/config/ConfigRecords.h"
#include "core/config/Kavrin_Configuration.h"
#include "core/xml/ccXML_Element.h"
#include "mail/spam/SpamServerList.h"
#include "tests/mail/MessageTestFolder.h"
#include "tests/support/ScriptedLineServer.h"
#include "tests/support/TextFile.h"

#include <gtest/gtest.h>

#include <memory>

namespace kavrin::test {
namespace {

std::vector<std::string> Zones(const Kavrin_Configuration& config)
{
    std::vector<std::string> names;
    for (const auto& zone : config.Spamservers)
        names.push_back(zone->Name);
    return names;
}

void AddZone(Kavrin_Configuration& config, const std::string& name)
{
    auto zone = std::make_shared<Spamserver_Properties>();
    zone->Name = name;
    config.Spamservers.push_back(zone);
}

TEST(SpamServerList, MergeAddsNewZonesInFileOrder)
{
    Kavrin_Configuration config;
    config.Spamservers.clear();
    AddZone(config, "bl.example.net");
    AddZone(config, "Old.Example.org");

    ccXML_Element root("spamservers");
    ccXML_Element& lists = root.AddChild(ccXML_Element("lists"));
    for (const char* name : {"zen.example.org", "bl.example.net", "old.example.org", " Spaced.Example.com ",
                             "zen.example.org", "bad name", "semi;colon.example", "x/../y"})
        lists.AddChild(ccXML_Element(name));
    lists.AddChild(ccXML_Element(std::string(254, 'a')));
    root.AddChild(ccXML_Element("other")).AddChild(ccXML_Element("not.a.list.example"));

    spam::MergeSpamServerList(root, config);
    // "Old.Example.org" differs from the lower-cased name, so that is new.
    EXPECT_EQ(Zones(config), (std::vector<std::string>{"bl.example.net", "Old.Example.org", "zen.example.org",
                                                        "old.example.org", "spaced.example.com"}));

    // A tree whose root is the list itself.
    Kavrin_Configuration second;
    second.Spamservers.clear();
    ccXML_Element bare("lists");
    bare.AddChild(ccXML_Element("dnsbl.example.com"));
    spam::MergeSpamServerList(bare, second);
    EXPECT_EQ(Zones(second), std::vector<std::string>{"dnsbl.example.com"});
}

TEST(SpamServerList, DownloadThroughTheProxyMergesAndKeepsTheFile)
{
    MessageTestFolder folder;
    const std::string file = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<spamservers>\r\n  <lists>\r\n"
                             "    <ZEN.Example.org></ZEN.Example.org>\r\n    <bl.example.net></bl.example.net>\r\n"
                             "  </lists>\r\n</spamservers>\r\n";
    ScriptedLineServer::Options options;
    options.drainAfterScript = false;
    ScriptedLineServer proxy(ScriptedLineServer::Script()
                                 .ReadUntil("\r\n\r\n")
                                 .Send("HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\n" + file)
                                 .Close(),
                             options);
    Kavrin_Configuration config;
    config.Spamservers.clear();
    AddZone(config, "bl.example.net");
    config.External_source_IP = "Default";
    config.UseHTTPProxy = true;
    config.HTTPProxy = "127.0.0.1";
    config.HTTPProxyPort = static_cast<int>(proxy.Port());

    spam::DownloadSpamServerList(config);
    proxy.WaitForConversations(1);
    EXPECT_EQ(proxy.Received(),
              "GET http://www.kavrin.example/spamservers.xml HTTP/1.0\r\nHost: www.kavrin.example\r\n\r\n");
    EXPECT_EQ(Zones(config), (std::vector<std::string>{"bl.example.net", "zen.example.org"}));
    EXPECT_EQ(ReadTextFile(folder.path() / "spamservers.xml"), file);

    // A proxy that closes without an answer: nothing changes.
    ScriptedLineServer mute(ScriptedLineServer::Script().ReadUntil("\r\n\r\n").Close(), options);
    config.HTTPProxyPort = static_cast<int>(mute.Port());
    spam::DownloadSpamServerList(config);
    EXPECT_EQ(Zones(config), (std::vector<std::string>{"bl.example.net", "zen.example.org"}));
}

} // namespace
} // namespace kavrin::test
