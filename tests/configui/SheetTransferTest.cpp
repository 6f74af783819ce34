// The configuration into the pages' values and back, and the registry
// load and save around the sheet.
#include "configui/logic/RegistryOwner.h"
#include "configui/logic/SheetStorage.h"
#include "configui/logic/SheetTransfer.h"
#include "core/registry/RegistryValueFunctions.h"
#include "tests/configui/SheetTestSupport.h"
#include "tests/platform/RegistryTestFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace kavrin::configui {
namespace {

using test::SheetSampleConfiguration;

TEST(SheetTransfer, ValuesNobodyChangedComeBackExactly)
{
    // The default configuration covers values nobody has set, the sample the filled lists. Each
    // pass keeps an untouched original, because CopyOut writes into the same object that was
    // copied in.
    for (Kavrin_Configuration original : {Kavrin_Configuration(), SheetSampleConfiguration()}) {
        Kavrin_Configuration config = original;
        const SheetValues values = CopyIn(config, {"provider"});
        CopyOut(values, config);
        EXPECT_TRUE(config.SameSettings(original));
    }
}

TEST(SheetTransfer, PagesWorkOnCopiesOfTheRecords)
{
    Kavrin_Configuration config = SheetSampleConfiguration();
    const Kavrin_Configuration original = config;
    SheetValues values = CopyIn(config, {});
    // Records are edited first and lists cleared afterwards: an edit would reach the configuration
    // through a shared record, a clear through a shared list, and the test has to notice both.
    values.schedule.Schedule[0]->Hour = 3;
    values.advanced.Exchanged_Domains[0]->NewDomain = "other.example";
    values.rules.Rules[0]->IFs[0]->IF_Parameter = "changed in the page";
    values.pop3.Mailboxes[0]->Server = "!pop.provider.example";
    values.spam.Spamservers[0]->Name = "other.example";
    values.spam.Blacklist.Subject.clear();
    values.schedule.Schedule.clear();
    EXPECT_TRUE(config.SameSettings(original)) << "nothing reaches the configuration before OK";
    // Compared with literals as well, because a record that config and original both pointed to
    // would change in both and still compare equal.
    EXPECT_EQ(config.Schedule[0]->Hour, 17);
    EXPECT_EQ(config.Exchanged_Domains[0]->NewDomain, "firma.example");
    EXPECT_EQ(config.Rules[0]->IFs[0]->IF_Parameter, "Angebot") << "a rule's conditions are copies too";
    EXPECT_EQ(config.Mailboxes[0]->Server, "pop.provider.example");
    EXPECT_EQ(config.Spamservers[0]->Name, "zen.example");
}

TEST(SheetTransfer, OkTakesThePagesListsInTheirOrder)
{
    Kavrin_Configuration config = SheetSampleConfiguration();
    SheetValues values = CopyIn(config, {});
    // Swaps the pointers, not the contents of the records, so what is tested is that CopyOut keeps
    // the order of the pages' lists: Chef and bert move to the front.
    std::swap(values.rules.Rules[0], values.rules.Rules[1]);
    std::swap(values.pop3.Mailboxes[0], values.pop3.Mailboxes[1]);
    values.pop3.Domains.push_back("neu.example");
    values.pop3.maxnrinonepass = 7;
    values.spam.Spamservers.pop_back();
    values.spam.Whitelist.Text = {"Auftrag"};
    values.spam.Blacklist.Sender = {"spam@example"};
    values.spam.Antispam_Mode = 0;
    // Set as a number, as the page holds it, and expected back as true.
    values.spam.Enable_Antispam = 1;
    CopyOut(values, config);
    EXPECT_EQ(config.Rules[0]->Name, "Chef");
    EXPECT_EQ(config.Mailboxes[0]->Username, "bert");
    EXPECT_EQ(config.Domains.back(), "neu.example");
    EXPECT_EQ(config.maxnrinonepass, 7);
    ASSERT_EQ(config.Spamservers.size(), 1u);
    EXPECT_EQ(config.Whitelist.Text, std::vector<std::string>{"Auftrag"});
    EXPECT_EQ(config.Whitelist.Sender, std::vector<std::string>{"kunde@partner.example"});
    EXPECT_EQ(config.Blacklist.Sender, std::vector<std::string>{"spam@example"});
    EXPECT_EQ(config.Blacklist.Subject, (std::vector<std::string>{"Gewinnspiel", "Gewinnspiel"}));
    EXPECT_EQ(config.Antispam_Mode, 0);
    EXPECT_TRUE(config.Enable_Antispam);
}

TEST(SheetTransfer, SpecialFormsOfTheConnectionAndRelayValues)
{
    Kavrin_Configuration config = SheetSampleConfiguration();
    SheetValues values = CopyIn(config, {"a", "b"});
    // Boolean settings arrive as numbers: Use_Dialup true gives 1 here, while the hang-up value is
    // reversed, so that 1 written back below makes DU_no_disconnect false.
    EXPECT_EQ(values.connection.connectionKind, 1);
    EXPECT_EQ(values.connection.hangUpAfterDownload, 0) << "DU_no_disconnect is set";
    EXPECT_EQ(values.connection.rasEntries, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(values.send.forwardingTime, 0);
    EXPECT_EQ(values.advanced.headerFlags[0], 0);  // Enable_Receivedfor
    EXPECT_EQ(values.advanced.headerFlags[1], 1);  // Check_DELIVERED_TO
    // The array counts from 0, so Header9 sits at index 8 and Header27 at 26.
    EXPECT_EQ(values.advanced.headerFlags[8], 0);  // Enable_Header9
    EXPECT_EQ(values.advanced.headerFlags[26], 0); // Enable_Header27

    // Turns the values over, so CopyOut cannot pass by leaving the configuration as it was.
    values.connection.connectionKind = 0;
    values.connection.hangUpAfterDownload = 1;
    values.send.forwardingTime = 1;
    values.advanced.headerFlags[26] = 1;
    CopyOut(values, config);
    EXPECT_FALSE(config.Use_Dialup);
    EXPECT_FALSE(config.DU_no_disconnect);
    EXPECT_TRUE(config.Out_SMTP_wait_until_POP);
    EXPECT_TRUE(config.Enable_Header27);
    EXPECT_TRUE(config.RasEntries.empty()) << "the phone book is not written back";
}

TEST(SheetTransfer, ThePostmasterIsIncompleteWithoutAnAt)
{
    Kavrin_Configuration config;
    // Just the presence of an @ is decided here: a lone @ counts as complete, though it names
    // nobody, and an empty string as incomplete.
    for (const auto& [postmaster, incomplete] :
         {std::pair{"", true}, {"postmaster", true}, {"postmaster@firma.example", false}, {"@", false}}) {
        config.Postmaster = postmaster;
        EXPECT_EQ(PostmasterIncomplete(config), incomplete) << postmaster;
    }
}

TEST(SheetStorage, APendingReloadSurvivesTheLoadAndASaveOfAChangeRaisesIt)
{
    // Has to come first, so that the saves below go to a registry in a test folder.
    test::RegistryTestFolder registry;
    Kavrin_Configuration seeded = SheetSampleConfiguration();
    ASSERT_TRUE(seeded.SaveToRegistry());
    std::string error;

    ASSERT_TRUE(SetRegistryBool("Kavrin", "General", "Updated", true));
    Kavrin_Configuration loaded;
    ASSERT_TRUE(LoadForSheet(loaded, error)) << error;
    // The fallback given to the read is the opposite of the expected value, here and in the later
    // checks of this flag, so a missing entry cannot pass for a correct one.
    EXPECT_TRUE(GetRegistryBool("Kavrin", "General", "Updated", false)) << "the service has not reloaded yet";
    EXPECT_EQ(loaded.Postmaster, "postmaster@firma.example");

    ASSERT_TRUE(SetRegistryBool("Kavrin", "General", "Updated", false));
    ASSERT_TRUE(LoadForSheet(loaded, error)) << error;
    EXPECT_FALSE(GetRegistryBool("Kavrin", "General", "Updated", true));

    // SaveFromSheet compares this copy with the edited configuration to decide whether the service
    // has to reload, so it is taken before the change.
    const Kavrin_Configuration before = loaded;
    ASSERT_TRUE(SaveFromSheet(before, loaded, error)) << error;
    EXPECT_FALSE(GetRegistryBool("Kavrin", "General", "Updated", true)) << "nothing changed: no reload";
    loaded.Postmaster = "admin@firma.example";
    ASSERT_TRUE(SaveFromSheet(before, loaded, error)) << error;
    EXPECT_TRUE(GetRegistryBool("Kavrin", "General", "Updated", false));
    EXPECT_EQ(GetRegistryString("Kavrin", "SMTP", "Postmaster", ""), "admin@firma.example");
}

TEST(SheetStorage, ARegistryFileThatCannotBeOpenedIsReported)
{
    test::RegistryTestFolder registry;
    // Opening the file does not create the folder above it, so both calls below fail.
    SetRegistryPath((registry.folder() / "missing-folder/registry.db").string());
    Kavrin_Configuration config;
    std::string error;
    EXPECT_FALSE(LoadForSheet(config, error));
    EXPECT_NE(error.find("missing-folder/registry.db"), std::string::npos) << error;
    error.clear();
    // The same object twice means there is no change to save, and the unreachable file is reported
    // all the same.
    EXPECT_FALSE(SaveFromSheet(config, config, error));
    EXPECT_NE(error.find("nicht in"), std::string::npos) << error;
}

TEST(SheetStorage, RunAsRootTheSetupLeavesTheRegistryToTheFoldersOwner)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give files away";
    test::RegistryTestFolder registry;
    // Has to differ from root's own id 0; otherwise a file root just created would match without
    // being given away.
    constexpr uid_t kServiceUser = 65534;
    constexpr gid_t kServiceGroup = 65534;
    // Done before the handover below, because GiveRegistryToFolderOwner takes the owner from the
    // folder.
    ASSERT_EQ(::chown(registry.folder().c_str(), kServiceUser, kServiceGroup), 0);
    std::string error;
    ASSERT_TRUE(SaveFromSheet(Kavrin_Configuration{}, SheetSampleConfiguration(), error)) << error;
    ASSERT_TRUE(GiveRegistryToFolderOwner(error)) << error;
    struct stat st{};
    ASSERT_EQ(::stat(registry.file().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kServiceUser);
    EXPECT_EQ(st.st_gid, kServiceGroup);
    // The mask drops the file type bits. 0640 lets the owner read and write, the group read, and
    // others nothing.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

} // namespace
} // namespace kavrin::configui
