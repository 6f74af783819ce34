// The directory lookup against a private slapd holding people with SMTP
// proxy addresses like an Exchange organisation's directory.
#include "mail/ldap/DirectoryLookup.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/ResourceText.h"
#include "tests/support/ScriptedLineServer.h"
#include "tests/support/Slapd.h"
#include "tests/support/UnansweredPort.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>

namespace kavrin::test {
namespace {

Slapd::Options Company(bool announce = true)
{
    Slapd::Options options;
    options.announceNamingContext = announce;
    options.people = {
        {"Anna Berg", {"SMTP:anna@firma.test", "smtp:a.berg@firma.test"}},
        {"Star Wars", {"SMTP:*@firma.test"}},
    };
    return options;
}

DirectorySettings SettingsFor(const Slapd& slapd)
{
    DirectorySettings settings;
    settings.uri = slapd.Uri();
    settings.connectTimeoutSeconds = 2;
    settings.searchTimeoutSeconds = 2;
    return settings;
}

TEST(DirectoryLookupTest, FilterValuesAreEscaped)
{
    EXPECT_EQ(ProxyAddressFilter("anna@firma.test"), "(&(proxyAddresses=smtp:anna@firma.test))");
    EXPECT_EQ(ProxyAddressFilter("a*b(c)d\\e"), "(&(proxyAddresses=smtp:a\\2ab\\28c\\29d\\5ce))");
    EXPECT_EQ(ProxyAddressFilter(std::string("a\0b", 3)), "(&(proxyAddresses=smtp:a\\00b))");
}

TEST(DirectoryLookupTest, OnlyAnAddressNobodyHoldsIsUnknown)
{
    Slapd slapd(Company());
    const auto settings = SettingsFor(slapd);
    EXPECT_TRUE(IsAddressInDirectory("anna@firma.test", settings));
    EXPECT_TRUE(IsAddressInDirectory("a.berg@firma.test", settings));
    EXPECT_FALSE(IsAddressInDirectory("niemand@firma.test", settings));
    // A wildcard in the address is a character, not a pattern: it matches
    // only the value that really holds it.
    EXPECT_FALSE(IsAddressInDirectory("b*@firma.test", settings));
    EXPECT_TRUE(IsAddressInDirectory("*@firma.test", settings));
    // A filter injection stays inside the value.
    EXPECT_FALSE(IsAddressInDirectory("x)(cn=*", settings));
    // Too long to look up: known.
    EXPECT_TRUE(IsAddressInDirectory(std::string(kMaxDirectoryAddress + 1, 'a') + "@firma.test", settings));

    // The process-wide settings serve the delivery's call.
    SetDirectorySettings(settings);
    EXPECT_FALSE(::IsAddressInDirectory("niemand@firma.test"));
    SetDirectorySettings(DirectorySettings{});
}

TEST(DirectoryLookupTest, EveryFailureCountsAsKnown)
{
    {
        // No naming context announced and no BASE configured: no search.
        Slapd slapd(Company(false));
        EXPECT_TRUE(IsAddressInDirectory("niemand@firma.test", SettingsFor(slapd)));
        EXPECT_EQ(LookUpAddressInDirectory("niemand@firma.test", SettingsFor(slapd)).failure,
                  Text(TextId::LdapNoSearchBase));
    }
    {
        Slapd slapd(Company());
        const auto settings = SettingsFor(slapd);
        EXPECT_EQ(LookUpAddressInDirectory("niemand@firma.test", settings).failure, "") << "a real answer";
        slapd.Stop();
        EXPECT_TRUE(IsAddressInDirectory("niemand@firma.test", settings));
        EXPECT_EQ(LookUpAddressInDirectory("niemand@firma.test", settings).failure.rfind(TextStart(TextId::LdapBindFailed), 0), 0u);
    }
    DirectorySettings nowhere;
    nowhere.uri = "ldap://127.0.0.1:" + std::to_string(PickFreeLoopbackPort());
    EXPECT_TRUE(IsAddressInDirectory("niemand@firma.test", nowhere));
    EXPECT_EQ(LookUpAddressInDirectory("niemand@firma.test", nowhere).failure.rfind(TextStart(TextId::LdapBindFailed), 0), 0u);
    nowhere.uri = "not a uri";
    EXPECT_TRUE(IsAddressInDirectory("niemand@firma.test", nowhere));
    EXPECT_EQ(LookUpAddressInDirectory("niemand@firma.test", nowhere).failure.rfind(TextStart(TextId::LdapNoServer), 0), 0u);
}

TEST(DirectoryLookupTest, ASilentServerIsGivenUpAfterTheTimeOut)
{
    // The server is still silent when the lookup gives up: the time-out,
    // not the server, ended it.
    ScriptedLineServer silent(ScriptedLineServer::Script().Stall(60000));
    DirectorySettings settings;
    settings.uri = "ldap://127.0.0.1:" + std::to_string(silent.Port());
    settings.connectTimeoutSeconds = 1;
    settings.searchTimeoutSeconds = 1;
    EXPECT_TRUE(IsAddressInDirectory("niemand@firma.test", settings));
    EXPECT_EQ(silent.Finished(), 0);
    silent.Stop();
}

TEST(DirectoryLookupTest, EachTimeOutBoundsItsOwnWait)
{
    // The other limit is far too long to end the wait in time: only the
    // one meant for that wait can.
    ScriptedLineServer silent(ScriptedLineServer::Script().Stall(60000));
    UnansweredPort unanswered;
    struct Case {
        const char* what;
        unsigned port;
        int connect;
        int search;
    };
    const Case cases[] = {
        {"connect to a port that never answers", unanswered.Port(), 1, 60},
        {"bind and search at a server that never replies", silent.Port(), 60, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DirectorySettings settings;
        settings.uri = "ldap://127.0.0.1:" + std::to_string(c.port);
        settings.connectTimeoutSeconds = c.connect;
        settings.searchTimeoutSeconds = c.search;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(IsAddressInDirectory("niemand@firma.test", settings));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(std::max(c.connect, c.search)))
            << "the other limit ended the wait";
        EXPECT_EQ(silent.Finished(), 0);
    }
    silent.Stop();
}

} // namespace
} // namespace kavrin::test
