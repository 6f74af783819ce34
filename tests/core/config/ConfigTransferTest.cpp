// Transfer pieces, check suffix and the parking of uploads during a cycle.
#include "core/config/ConfigTable.h"
#include "core/config/ConfigText.h"
#include "core/config/ConfigTransfer.h"
#include "core/config/class_with_saveload_config.h"
#include "tests/core/config/ConfigTestSupport.h"
#include "tests/platform/RegistryTestFolder.h"

#include <gtest/gtest.h>

using kavrin::test::FakeDialerScope;
using kavrin::test::PopulateEverything;
using kavrin::test::RegistryTestFolder;

// Follows a configuration text through its transfer: it is split into pieces, placed in
// ConfigLines, joined again by LoadConfig and then applied and saved, parked or refused. An upload
// that arrives while the service is busy waits as text until ApplyPendingConfig is called in an
// idle moment. The tests compare three places that must agree after each step: the settings in
// force, the pending text and the registry. The check suffix, a sum over a line's bytes, is tested
// on its own.
TEST(CheckSuffix, SumOfBytesModulo256)
{
    EXPECT_EQ(CheckSuffix(""), "000");
    // 97 + 98 + 99 is 294, less 256 leaves 38, padded to three digits. The next case needs bytes
    // counted as unsigned: 255 + 2 is 257, which leaves 1.
    EXPECT_EQ(CheckSuffix("abc"), "038");
    EXPECT_EQ(CheckSuffix("\xff\x02"), "001");

    std::string line = "abc038";
    EXPECT_TRUE(VerifyCheckSuffix(line));
    EXPECT_EQ(line, "abc");
    line = "abc039";
    // A wrong suffix is cut off as well, so a caller must go by the result and not by the
    // shortened line. A line shorter than three characters, such as ab below, stays as it was.
    EXPECT_FALSE(VerifyCheckSuffix(line));
    EXPECT_EQ(line, "abc");
    line = "ab";
    EXPECT_FALSE(VerifyCheckSuffix(line));
    EXPECT_EQ(line, "ab");
    line = "hello;?q";
    AppendCheckSuffix(line);
    EXPECT_TRUE(VerifyCheckSuffix(line));
    EXPECT_EQ(line, "hello;?q");
}

TEST(ConfigPieces, SplitIntoPiecesOf200AndJoinBack)
{
    const std::string text(401, 'x');
    const auto pieces = SplitConfigText(text);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0].size(), 200u);
    EXPECT_EQ(pieces[1].size(), 200u);
    EXPECT_EQ(pieces[2].size(), 1u);
    EXPECT_EQ(JoinConfigLines(pieces), text);
    EXPECT_TRUE(SplitConfigText("").empty());
    // A text of exactly 200 characters gets no empty piece behind it. That matters because joining
    // takes an empty piece for a lost one and returns no text.
    EXPECT_EQ(SplitConfigText(std::string(200, 'y')).size(), 1u);
    EXPECT_FALSE(JoinConfigLines({"a", "", "c"}).has_value());
}

namespace {

// The service side as its application object will hold it.
struct ServiceSide : class_with_saveload_config, Kavrin_Configuration {
    // While this is false an upload is parked instead of applied; m_strPendingConfig then holds
    // its text and m_bConfigPending tells that there is one.
    bool m_bIdle = true;
    bool m_bConfigPending = false;
    std::string m_strPendingConfig;

    // LoadConfig returns a bool, which cannot tell applied, parked and unread uploads apart, so
    // the tests look up the outcome here.
    ConfigTextOutcome m_lastUpload = ConfigTextOutcome::NotRead;
    ConfigTextFault m_lastFault = ConfigTextFault::None;

    // Fills ConfigLines from the parked text while one is pending, otherwise from the settings in
    // force.
    void SaveConfig() override { SaveConfigPieces(ConfigLines, *this, m_bConfigPending, m_strPendingConfig); }
    bool LoadConfig() override
    {
        m_lastUpload =
            LoadConfigPieces(ConfigLines, *this, m_bIdle, m_bConfigPending, m_strPendingConfig, &m_lastFault);
        // Only a failed save is answered with false; an unreadable or a parked upload still
        // returns true.
        return m_lastUpload != ConfigTextOutcome::NotSaved;
    }
};

} // namespace

TEST(ConfigPieces, UploadWhileIdleIsAppliedAndSaved)
{
    RegistryTestFolder reg;
    FakeDialerScope dialer;
    ServiceSide service;
    Kavrin_Configuration edited;
    PopulateEverything(edited);
    service.ConfigLines = SplitConfigText(BuildConfigText(edited));
    ASSERT_GT(service.ConfigLines.size(), 5u);
    EXPECT_TRUE(service.LoadConfig());
    EXPECT_EQ(service.m_lastUpload, ConfigTextOutcome::Applied);
    EXPECT_EQ(BuildConfigText(service), BuildConfigText(edited));
    // A second object filled from the registry shows that the upload was saved and not just taken
    // into memory.
    Kavrin_Configuration stored;
    stored.LoadFromRegistryKey("Kavrin");
    EXPECT_EQ(stored.Server, edited.Server);
    EXPECT_EQ(stored.Mailboxes.size(), edited.Mailboxes.size());
}

TEST(ConfigPieces, UploadWithMissingPieceOrBrokenTextChangesNothing)
{
    RegistryTestFolder reg;
    FakeDialerScope dialer;
    ServiceSide service;
    service.Server = "unchanged";
    Kavrin_Configuration edited;
    PopulateEverything(edited);
    const std::string text = BuildConfigText(edited);

    service.ConfigLines = SplitConfigText(text);
    service.ConfigLines[1].clear();
    EXPECT_TRUE(service.LoadConfig()) << "answered as the protocol always did";
    EXPECT_EQ(service.m_lastUpload, ConfigTextOutcome::NotRead);
    EXPECT_EQ(service.m_lastFault, ConfigTextFault::PieceMissing);
    EXPECT_EQ(service.Server, "unchanged");

    // Half the text splits and joins without a gap, so the loss shows only when the text ends too
    // early: the fault is Cut, not PieceMissing.
    service.ConfigLines = SplitConfigText(text.substr(0, text.size() / 2));
    EXPECT_TRUE(service.LoadConfig());
    EXPECT_EQ(service.m_lastUpload, ConfigTextOutcome::NotRead);
    EXPECT_EQ(service.m_lastFault, ConfigTextFault::Cut);
    EXPECT_EQ(service.Server, "unchanged");
    EXPECT_EQ(kavrin::test::ReadText("Kavrin", "SMTP", "Server"), "<missing>");
}

TEST(ConfigPieces, ATextThatCannotBeReadIsNotParkedDuringACycle)
{
    RegistryTestFolder reg;
    FakeDialerScope dialer;
    ServiceSide service;
    service.Server = "live";
    service.m_bIdle = false;
    Kavrin_Configuration edited;
    PopulateEverything(edited);
    const std::string text = BuildConfigText(edited);
    // Keeps everything from the first semicolon on and raises just the version, so nothing else
    // can cause the refusal.
    const std::string newer = std::to_string(kavrin::config::kConfigTextVersion + 1) + text.substr(text.find(';'));

    const struct {
        const char* what;
        std::vector<std::string> pieces;
        ConfigTextFault fault;
    } cases[] = {
        {"newer", SplitConfigText(newer), ConfigTextFault::Newer},
        {"cut", SplitConfigText(text.substr(0, 400)), ConfigTextFault::Cut},
        {"empty", {}, ConfigTextFault::Empty},
        {"piece missing", {text.substr(0, 200), "", text.substr(400)}, ConfigTextFault::PieceMissing},
    };
    // One service takes the cases in turn. Each refusal must leave nothing pending, so that the
    // readable text after the loop is the first one parked.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        service.ConfigLines = c.pieces;
        (void)service.LoadConfig();
        EXPECT_EQ(service.m_lastUpload, ConfigTextOutcome::NotRead);
        EXPECT_EQ(service.m_lastFault, c.fault);
        EXPECT_FALSE(service.m_bConfigPending);
    }
    service.ConfigLines = SplitConfigText(text);
    (void)service.LoadConfig();
    EXPECT_EQ(service.m_lastUpload, ConfigTextOutcome::Parked);
    EXPECT_EQ(service.m_lastFault, ConfigTextFault::None);
    EXPECT_EQ(service.Server, "live");
}

TEST(ConfigPieces, UploadDuringCycleIsParkedDownloadedAndAppliedAfterwards)
{
    RegistryTestFolder reg;
    FakeDialerScope dialer;
    ServiceSide service;
    service.Server = "live";
    Kavrin_Configuration edited;
    PopulateEverything(edited);
    const std::string text = BuildConfigText(edited);

    service.m_bIdle = false;
    service.ConfigLines = SplitConfigText(text);
    EXPECT_TRUE(service.LoadConfig());
    EXPECT_EQ(service.m_lastUpload, ConfigTextOutcome::Parked);
    EXPECT_TRUE(service.m_bConfigPending);
    EXPECT_EQ(service.Server, "live");

    service.SaveConfig(); // a download meanwhile returns the parked text
    EXPECT_EQ(JoinConfigLines(service.ConfigLines), text);

    // The service is not idle yet: no outcome is returned and the text stays pending for a later
    // call.
    EXPECT_EQ(ApplyPendingConfig(service, service.m_bIdle, service.m_bConfigPending, service.m_strPendingConfig),
              std::nullopt);
    EXPECT_TRUE(service.m_bConfigPending);

    service.m_bIdle = true;
    EXPECT_EQ(ApplyPendingConfig(service, service.m_bIdle, service.m_bConfigPending, service.m_strPendingConfig),
              ConfigTextOutcome::Applied);
    EXPECT_FALSE(service.m_bConfigPending);
    EXPECT_EQ(service.Server, edited.Server);
    EXPECT_EQ(kavrin::test::ReadText("Kavrin", "SMTP", "Server"), edited.Server);

    // Nothing is pending now, so this text is built from the live settings and not handed back
    // from the parked copy.
    service.SaveConfig();
    EXPECT_EQ(JoinConfigLines(service.ConfigLines), text);
}

TEST(ConfigPieces, AnUploadTheRegistryRefusesIsNeverInForceAppliedAtOnceOrAfterACycle)
{
    RegistryTestFolder reg;
    FakeDialerScope dialer;
    ServiceSide service;
    service.Server = "stored.example";
    ASSERT_TRUE(service.SaveToRegistry());
    const std::string stored = BuildConfigText(service);
    Kavrin_Configuration edited;
    PopulateEverything(edited);
    const std::string text = BuildConfigText(edited);
    // Has to come after the first save, which needs a writable registry; the saves that follow are
    // meant to fail.
    ASSERT_TRUE(reg.ReopenReadOnly());

    service.ConfigLines = SplitConfigText(text);
    EXPECT_FALSE(service.LoadConfig()) << "the channel answers a failure";
    EXPECT_EQ(service.m_lastUpload, ConfigTextOutcome::NotSaved);
    EXPECT_EQ(BuildConfigText(service), stored) << "the settings in force are those stored";

    // Parked during a cycle: taken for now, refused when the loop applies it.
    service.m_bIdle = false;
    service.ConfigLines = SplitConfigText(text);
    EXPECT_TRUE(service.LoadConfig());
    EXPECT_EQ(service.m_lastUpload, ConfigTextOutcome::Parked);
    service.m_bIdle = true;
    EXPECT_EQ(ApplyPendingConfig(service, service.m_bIdle, service.m_bConfigPending, service.m_strPendingConfig),
              ConfigTextOutcome::NotSaved);
    EXPECT_FALSE(service.m_bConfigPending) << "tried once, not on every pass";
    EXPECT_EQ(BuildConfigText(service), stored);
    service.SaveConfig();
    EXPECT_EQ(JoinConfigLines(service.ConfigLines), stored) << "a download shows what is in force";

    Kavrin_Configuration reloaded;
    reloaded.LoadFromRegistryKey("Kavrin");
    EXPECT_EQ(reloaded.Server, "stored.example");
}

TEST(ConfigPieces, AdministratorAppliesAtOnceWithoutSaving)
{
    RegistryTestFolder reg;
    Kavrin_Configuration remote;
    PopulateEverything(remote);
    Kavrin_Configuration admin;
    std::vector<std::string> rasNames;
    // The administrator's side has no idle state: the pieces are joined and read straight into
    // admin, the phone book names are returned apart, and the registry is not written.
    ASSERT_TRUE(LoadConfigPiecesForAdmin(SplitConfigText(BuildConfigText(remote)), admin, rasNames));
    EXPECT_EQ(rasNames, remote.RasEntries);
    EXPECT_EQ(admin.Server, remote.Server);
    EXPECT_EQ(kavrin::test::ReadText("Kavrin", "SMTP", "Server"), "<missing>");
}
