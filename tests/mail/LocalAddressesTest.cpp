// The bind rule of the connections and the local addresses in use: what a
// load seeds, what a switch keeps, and what a new load forgets.
#include "core/config/Kavrin_Configuration.h"
#include "mail/state/LocalAddressesInUse.h"
#include "net/BindRule.h"

#include <gtest/gtest.h>

namespace kavrin {
namespace {

TEST(BindRule, DefaultAnyAutomaticTheAddressInUseElseTheSetting)
{
    struct Case {
        const char* setting;
        const char* inUse;
        const char* bound;
    };
    const Case cases[] = {
        {"Default", "10.0.0.5", ""},
        {"Automatic", "10.0.0.5", "10.0.0.5"},
        {"Automatic", "", ""},          // none known yet: any address
        {"192.168.1.7", "10.0.0.5", "192.168.1.7"},
        {"automatic", "10.0.0.5", "automatic"}, // the words are exact
    };
    for (const auto& c : cases)
        EXPECT_EQ(BindAddress(c.setting, c.inUse), c.bound) << c.setting << " / " << c.inUse;
    EXPECT_EQ(BindAddress("Automatic"), "") << "callers that keep no address bind to any";
    EXPECT_EQ(BindArgument(""), nullptr);
    const std::string address = "10.0.0.5";
    EXPECT_EQ(BindArgument(address), address.c_str());
}

TEST(LocalAddressesInUse, ASwitchLastsUntilTheConfigurationIsLoadedAgain)
{
    Kavrin_Configuration config;
    config.External_source_IP = "Automatic";
    config.Internal_source_IP = "Automatic";
    config.BuildLocalAddressList({"10.0.0.5", "10.0.0.6"});
    LocalAddressesInUse inUse;
    EXPECT_EQ(MailboxBindAddress(config, inUse), "10.0.0.5");
    EXPECT_EQ(SmtpBindAddress(config, inUse), "10.0.0.5");

    inUse.UseExternal("10.0.0.6");
    EXPECT_EQ(MailboxBindAddress(config, inUse), "10.0.0.6");
    EXPECT_EQ(SmtpBindAddress(config, inUse), "10.0.0.5") << "each connection kind has its own";
    EXPECT_EQ(config.ExternalAddressInUse, "10.0.0.5") << "the configuration is only read";

    // The host's addresses read anew: the list changes, an address in use
    // stays, and one still empty takes the first address.
    Kavrin_Configuration bare;
    LocalAddressesInUse fresh;
    fresh.RebuildChoices(bare, {"10.0.0.9"});
    EXPECT_EQ(fresh.Choices(bare), (std::vector<std::string>{"Default", "Automatic", "10.0.0.9"}));
    EXPECT_EQ(fresh.External(bare), "10.0.0.9");
    EXPECT_EQ(fresh.Internal(bare), "10.0.0.9");
    inUse.RebuildChoices(config, {"10.0.0.9"});
    EXPECT_EQ(inUse.External(config), "10.0.0.6");
    EXPECT_EQ(inUse.Internal(config), "10.0.0.5");

    inUse.Reset();
    EXPECT_EQ(inUse.External(config), "10.0.0.5");
    EXPECT_EQ(inUse.Choices(config), config.LocalAddresses);
}

} // namespace
} // namespace kavrin
