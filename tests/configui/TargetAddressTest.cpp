// Every choice that sends mail to an address needs the address: pressed
// with the field empty while its choice is on, the account dialog or the
// sheet shows the rule dialog's box and stays open, and takes the address
// once it is typed. The sheet is opened as the setup's configure button
// opens it, on a configuration in the registry.
#include "configui/dialogs/Dia_POP3SettingIds.h"
#include "configui/framework/MessageBox.h"
#include "configui/logic/UiTexts.h"
#include "configui/pages/Prop_AntivirusIds.h"
#include "configui/pages/Prop_POP3Ids.h"
#include "configui/pages/Prop_SpamIds.h"
#include "configui/sheet/ConfigSheet.h"
#include "tests/configui/SheetTestSupport.h"
#include "tests/configui/UiTestSupport.h"
#include "tests/platform/RegistryTestFolder.h"

#include <QCheckBox>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace kavrin::configui {
namespace {

using test::Click;
using test::Control;
using test::RecordingSeams;
using test::SheetOf;
using test::TypeInto;
using namespace test::sheetpage;

constexpr int kAntivirus = 5;

class TargetAddress : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(test::SheetSampleConfiguration().SaveToRegistry()); }

    // The one box shown so far is the rule dialog's, over a window still
    // open; the box is rendered for a look when pictures are asked for.
    void ExpectAddressRefused(const QWidget& window, const std::string& picture)
    {
        EXPECT_TRUE(window.isVisible()) << "stays open";
        ASSERT_EQ(m_seams.messages.size(), 1u);
        EXPECT_EQ(m_seams.messages[0].text, texts::kRuleAddressMissing);
        EXPECT_EQ(m_seams.messages[0].caption, "Fehler");
        EXPECT_EQ(m_seams.messages[0].icon, MessageIcon::Warning);
        if (const char* folder = std::getenv("KAVRIN_TEST_PNG")) {
            const auto box = MakeMessageBox(nullptr, m_seams.messages[0].text, m_seams.messages[0].caption,
                                            m_seams.messages[0].icon);
            box->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
            box->grab().save(QString::fromLocal8Bit(folder) + "/box-address-missing-" +
                             QString::fromStdString(picture) + ".png");
        }
        m_seams.messages.clear();
    }

    static Kavrin_Configuration Stored()
    {
        Kavrin_Configuration c;
        c.LoadFromRegistryKey("Kavrin");
        return c;
    }

    test::RegistryTestFolder m_registry;
    RecordingSeams m_seams;
};

// The account dialog, opened with "Ändern" on the POP3/IMAP page: the
// single mailbox's address, and the reroute target of a ticked reroute.
TEST_F(TargetAddress, TheAccountDialogNeedsTheAddressOfItsChosenKind)
{
    const struct {
        const char* what;
        int row; // in the page's sorted list: 0 Anna's collective mailbox, 1 Bert's single one
        int kindButton;
        int field;
        std::function<std::string(const POP3_IMAP_Properties&)> stored;
    } cases[] = {
        {"single", 1, Pop3SettingId::Single, Pop3SettingId::Forward,
         [](const POP3_IMAP_Properties& a) { return a.Forward_all_to; }},
        {"reroute", 0, Pop3SettingId::Collective, Pop3SettingId::RerouteTo,
         [](const POP3_IMAP_Properties& a) { return a.Reroute_unknown_to; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_seams.dialogActions.push_back([&](QDialog& sheetDialog) {
            ConfigSheet& sheet = SheetOf(sheetDialog);
            ASSERT_TRUE(sheet.SetActivePage(kPop3));
            m_seams.dialogActions.push_back([&](QDialog& dialog) {
                Click(Control<QRadioButton>(&dialog, c.kindButton));
                ASSERT_TRUE(Control<QCheckBox>(&dialog, Pop3SettingId::Reroute)->isChecked());
                auto* field = Control<QLineEdit>(&dialog, c.field);
                TypeInto(field, "  ");
                test::PressOk(dialog);
                ExpectAddressRefused(dialog, std::string("account-") + c.what);
                TypeInto(field, "neu@firma.example");
                test::PressOk(dialog);
                EXPECT_EQ(dialog.result(), QDialog::Accepted);
            });
            Control<QListWidget>(sheet.Page(kPop3), Pop3Id::Accounts)->setCurrentRow(c.row);
            Click(Control<QPushButton>(sheet.Page(kPop3), Pop3Id::ChangeAccount));
            test::PressOk(sheetDialog);
        });
        ShowConfigSheet(m_seams);
        EXPECT_TRUE(m_seams.messages.empty());
        bool found = false;
        for (const auto& account : Stored().Mailboxes)
            found = found || c.stored(*account) == "neu@firma.example";
        EXPECT_TRUE(found) << "the address typed after the refusal is saved";
    }
}

// The spam and virus operators on their pages: the sheet's OK refuses an
// empty one while the page sends mail to it, and takes an empty one that
// nothing sends mail to.
TEST_F(TargetAddress, TheSheetNeedsTheOperatorThatSpamOrVirusMailIsSentTo)
{
    const struct {
        const char* what;
        int page;
        std::vector<int> clicks; // switching the pass on, then its action
        int field;
        bool needed;
        std::function<std::string(const Kavrin_Configuration&)> stored;
    } cases[] = {
        {"spam-to-operator", kSpam, {SpamId::Enable, SpamId::ToOperator}, SpamId::Operator, true,
         [](const Kavrin_Configuration& c) { return c.Spam_Operator; }},
        {"virus-to-operator", kAntivirus, {AntivirusId::Integrated, AntivirusId::ToOperator}, AntivirusId::Operator,
         true, [](const Kavrin_Configuration& c) { return c.Virus_Operator; }},
        {"virus-copy-to-operator", kAntivirus, {AntivirusId::Integrated, AntivirusId::DeliverWrappedAndCopy},
         AntivirusId::Operator, true, [](const Kavrin_Configuration& c) { return c.Virus_Operator; }},
        {"virus-deleted", kAntivirus, {AntivirusId::Integrated, AntivirusId::DeleteOnly}, AntivirusId::Operator, false,
         [](const Kavrin_Configuration& c) { return c.Virus_Operator; }},
        {"spam-to-operator-switched-off", kSpam, {SpamId::ToOperator}, SpamId::Operator, false,
         [](const Kavrin_Configuration& c) { return c.Spam_Operator; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(test::SheetSampleConfiguration().SaveToRegistry());
        m_seams.dialogActions.push_back([&](QDialog& dialog) {
            ConfigSheet& sheet = SheetOf(dialog);
            ASSERT_TRUE(sheet.SetActivePage(c.page));
            for (const int button : c.clicks)
                Click(Control<QAbstractButton>(sheet.Page(c.page), button));
            auto* field = Control<QLineEdit>(sheet.Page(c.page), c.field);
            TypeInto(field, "");
            test::PressOk(dialog);
            if (!c.needed) {
                EXPECT_EQ(dialog.result(), QDialog::Accepted);
                return;
            }
            ExpectAddressRefused(dialog, c.what);
            EXPECT_EQ(sheet.ActiveIndex(), c.page);
            TypeInto(field, "neu@firma.example");
            test::PressOk(dialog);
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
        });
        ShowConfigSheet(m_seams);
        EXPECT_TRUE(m_seams.messages.empty());
        EXPECT_EQ(c.stored(Stored()), c.needed ? "neu@firma.example" : "");
    }
}

} // namespace
} // namespace kavrin::configui
