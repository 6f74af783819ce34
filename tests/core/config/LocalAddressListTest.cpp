// Local-address choice list, the interface addresses behind it, the pppd
// phone book and the display of poll times.
#include "core/config/Kavrin_Configuration.h"
#include "platform/LocalAddresses.h"
#include "platform/dialer/PppDialer.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

// The two fixed choices lead and the given addresses follow in their order. The in-use fields take
// the first address only while empty, so a rebuild keeps a value already set.
TEST(LocalAddressList, ChoicesAndSeededInUseAddresses)
{
    Kavrin_Configuration c;
    c.BuildLocalAddressList({"10.0.0.5", "192.168.1.7"});
    EXPECT_EQ(c.LocalAddresses, (std::vector<std::string>{"Default", "Automatic", "10.0.0.5", "192.168.1.7"}));
    EXPECT_EQ(c.ExternalAddressInUse, "10.0.0.5");
    EXPECT_EQ(c.InternalAddressInUse, "10.0.0.5");

    c.ExternalAddressInUse = "10.9.9.9"; // a working address found later stays
    c.BuildLocalAddressList({"200.1.2.3"});
    EXPECT_EQ(c.ExternalAddressInUse, "10.9.9.9");

    // With no interface there is no first address to seed from, so the field stays empty.
    Kavrin_Configuration none;
    none.BuildLocalAddressList({});
    EXPECT_EQ(none.LocalAddresses, (std::vector<std::string>{"Default", "Automatic"}));
    EXPECT_EQ(none.ExternalAddressInUse, "");
}

TEST(LocalAddressList, InterfaceAddressesPutLoopbackLast)
{
    const auto addresses = kavrin::LocalIPv4Addresses();
    ASSERT_FALSE(addresses.empty());
    bool seenLoopback = false;
    for (const auto& a : addresses) {
        const bool loopback = a.rfind("127.", 0) == 0;
        EXPECT_FALSE(seenLoopback && !loopback) << a << " after a loopback address";
        seenLoopback = seenLoopback || loopback;
    }
    EXPECT_TRUE(seenLoopback);
}

TEST(PppDialer, PeersFolderIsThePhoneBook)
{
    kavrin::test::TempFolder folder;
    for (const char* name : {"provider", "backup"})
        std::ofstream(folder / name) << "noauth\n";
    // A subfolder beside the peers files must not be listed as an entry.
    std::filesystem::create_directory(folder.path() / "chatscripts");
    ::setenv("KAVRIN_PPP_PEERS", folder.path().c_str(), 1);
    kavrin::PppDialer dialer;
    // Names come back sorted, although "provider" was created first.
    EXPECT_EQ(dialer.ListEntries(), (std::vector<std::string>{"backup", "provider"}));
    ::setenv("KAVRIN_PPP_PEERS", (folder / "missing").c_str(), 1);
    // A missing folder gives no value, which differs from an empty list. The same dialer notices
    // the changed variable, so the lookup happens at the call.
    EXPECT_FALSE(dialer.ListEntries().has_value());
    ::unsetenv("KAVRIN_PPP_PEERS");
}

TEST(Scheduletime, DisplayTextAndOrder)
{
    // Day 0 is Monday. Names are padded to the 11 characters of "Wednesday, " so the times line
    // up; day 7 lies outside the week and shows the time alone.
    EXPECT_EQ((Scheduletime{6, 23, 5}).ToText(), "Sunday,    23:05");
    EXPECT_EQ((Scheduletime{0, 8, 5}).ToText(), "Monday,    08:05");
    EXPECT_EQ((Scheduletime{2, 0, 0}).ToText(), "Wednesday, 00:00");
    EXPECT_EQ((Scheduletime{7, 9, 0}).ToText(), "09:00");
    const Scheduletime a{1, 8, 0};
    // Equal times must not count as less, or the order would be unusable for sorting.
    EXPECT_FALSE(ScheduletimeLess(a, a));
    EXPECT_TRUE(ScheduletimeLess(a, Scheduletime{1, 8, 1}));
    EXPECT_TRUE(ScheduletimeLess(Scheduletime{0, 23, 59}, a));
}
