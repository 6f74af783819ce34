// Distribution rules: evaluation, actions, registry and text forms, and the
// editing seam with its shared conditions.
#include "core/config/ConfigTokens.h"
#include "core/config/DisRule.h"
#include "core/registry/ccRegistry_Key.h"
#include "core/ccException.h"
#include "tests/core/config/ConfigTestSupport.h"
#include "tests/platform/RegistryTestFolder.h"

#include <gtest/gtest.h>

using kavrin::test::FakeMessage;

namespace {

// Runs distribution rules against a fake message that records what was done to it. A rule
// evaluates its conditions, joins the results by its connective and, on a match, redirects, copies
// or deletes the message, writes a log text and returns its stop flag. The same rules are then
// stored and reloaded through the registry and the text form, where absent values get defaults.
// Conditions are held by shared pointers, which decides what a cancelled edit keeps and when a
// condition is freed.
std::shared_ptr<DisRuleIF> Condition(int type, std::string parameter, bool invert = false)
{
    auto c = std::make_shared<DisRuleIF>();
    c->IFtype = type;
    c->IF_Parameter = std::move(parameter);
    c->Invert = invert;
    return c;
}

// Returned by value, so each test changes a message of its own. The word alice occurs only in the
// sender and carol only in the recipients, which lets a hit show which field was searched.
FakeMessage MailToBobAndCarol()
{
    FakeMessage m;
    m.from = "alice@example.org";
    m.recipients = "bob@example.net carol@example.net ";
    m.subject = "special offers inside";
    m.attachments = "invoice.pdf ";
    m.body = "Dear Bob, the BODY text.";
    m.header = "x-mailer: testmailer";
    return m;
}

} // namespace

TEST(DisRuleIF, EvaluatesEachTypeCaseInsensitively)
{
    FakeMessage m = MailToBobAndCarol();
    // Types 0 to 5 search recipients, sender, subject, attachment names, body and header. An empty
    // parameter holds for the subject, while types 6 and -1 do not hold. Inversion is applied
    // last, so even an unknown type holds once inverted.
    const struct {
        int type;
        const char* parameter;
        bool holds;
    } cases[] = {
        {0, "CAROL@", true}, {0, "dave", false}, {1, "Alice", true},     {1, "bob", false},
        {2, "OFFER", true},  {2, "", true},       {3, ".PDF", true},      {3, "exe", false},
        {4, "body TEXT", true}, {4, "missing", false}, {5, "TESTMAILER", true}, {5, "nope", false},
        {6, "", false},      {-1, "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Condition(c.type, c.parameter)->Evaluate(m), c.holds) << c.type << " " << c.parameter;
        EXPECT_EQ(Condition(c.type, c.parameter, true)->Evaluate(m), !c.holds) << c.type << " " << c.parameter;
    }
}

TEST(DisRuleIF, BodySizeLimitSkipsLargeMessages)
{
    FakeMessage m = MailToBobAndCarol();
    // The limit counts units of 1024 bytes and must be undercut: with 10, a size of 10240 is not
    // searched and 10239 is.
    m.size = 10240;
    auto c = Condition(4, "body");
    c->CheckTextIfSmaller = true;
    c->CheckTextIfSmallerThan = 10;
    EXPECT_FALSE(c->Evaluate(m));
    c->Invert = true;
    EXPECT_TRUE(c->Evaluate(m)); // too large to search, inverted: holds
    m.size = 10239;
    c->Invert = false;
    EXPECT_TRUE(c->Evaluate(m));
    // A size that cannot be had reaches the caller as an exception; it does not count as a
    // condition that fails.
    m.failSize = true;
    EXPECT_THROW((void)c->Evaluate(m), ccException);
}

TEST(DisRule, ConnectiveDecidesAndEveryConditionIsEvaluated)
{
    FakeMessage m = MailToBobAndCarol();
    DisRule all;
    all.connected_by = 1;
    all.THEN = 2;
    std::string log;
    EXPECT_TRUE(all.Apply(m, log, {})); // no conditions, "all": matches
    EXPECT_TRUE(m.deleted);
    EXPECT_EQ(log, "Regel '' bewirkte die Löschung der Email.");

    FakeMessage n = MailToBobAndCarol();
    // The delete action is copied too, so only the connective differs: an empty list matches under
    // "all" (1) but not under "any" (0).
    DisRule any = all;
    any.connected_by = 0;
    EXPECT_FALSE(any.Apply(n, log, {}));
    EXPECT_FALSE(n.deleted);
    EXPECT_EQ(log, "");

    // "any": one holding condition suffices, and the size is still asked
    // by the body condition after the first one held.
    auto body = Condition(4, "body");
    body->CheckTextIfSmaller = true;
    body->CheckTextIfSmallerThan = 100;
    any.IFs = {Condition(1, "alice"), body};
    EXPECT_TRUE(any.Apply(n, log, {}));
    EXPECT_EQ(n.sizeQueries, 1);

    all.IFs = {Condition(1, "alice"), Condition(2, "nothing")};
    FakeMessage o = MailToBobAndCarol();
    EXPECT_FALSE(all.Apply(o, log, {}));
    EXPECT_FALSE(o.deleted);
}

TEST(DisRule, RedirectKeepsRecipientTextForLaterRules)
{
    FakeMessage m = MailToBobAndCarol();
    DisRule redirect;
    redirect.Name = "to boss";
    redirect.THEN = 0;
    redirect.THEN_Parameter = "boss@example.org";
    redirect.Stop_Rule_Processing_here = false;
    redirect.IFs = {Condition(0, "bob@")};
    std::string log;
    // False alone does not tell a match without stop from no match at all; the filled log does.
    EXPECT_FALSE(redirect.Apply(m, log, {})); // matched, but no stop
    EXPECT_EQ(log, "Regel 'to boss' bewirkte eine Umleitung der Email an boss@example.org.");
    EXPECT_EQ(m.forwardTo, "boss@example.org");
    EXPECT_FALSE(m.distribute);
    EXPECT_EQ(m.envelope, std::vector<std::string>{"boss@example.org"});
    EXPECT_EQ(m.recipients, MailToBobAndCarol().recipients);
    // A later recipient rule still sees the header recipients.
    EXPECT_TRUE(Condition(0, "carol")->Evaluate(m));
}

TEST(DisRule, CopyAppendsOneNewMessageAndLeavesTheOriginal)
{
    FakeMessage m = MailToBobAndCarol();
    DisRule copy;
    copy.Name = "archive";
    copy.THEN = 1;
    copy.THEN_Parameter = "archive@example.org";
    std::vector<std::unique_ptr<MessageFacts>> queue;
    std::string log;
    // Apply hands the finished copy to this callback, and the queue then owns it. The original
    // keeps its recipients and is still distributed.
    EXPECT_TRUE(copy.Apply(m, log, [&](std::unique_ptr<MessageFacts> c) { queue.push_back(std::move(c)); }));
    EXPECT_EQ(log, "Regel 'archive' bewirkte das Senden einer Kopie der Email an archive@example.org.");
    ASSERT_EQ(queue.size(), 1u);
    const auto& made = static_cast<const FakeMessage&>(*queue[0]);
    EXPECT_EQ(made.forwardTo, "archive@example.org");
    EXPECT_EQ(made.recipients, "archive@example.org");
    EXPECT_FALSE(made.distribute);
    EXPECT_EQ(made.envelope, std::vector<std::string>{"archive@example.org"});
    EXPECT_EQ(m.forwardTo, "");
    EXPECT_TRUE(m.distribute);
}

TEST(DisRule, UnknownActionDoesNothingButReturnsStopFlag)
{
    FakeMessage m = MailToBobAndCarol();
    DisRule odd;
    odd.THEN = 7;
    std::string log = "stale";
    // Without conditions the rule matches. No action is carried out and the stale log is emptied,
    // yet the default stop flag is still returned.
    EXPECT_TRUE(odd.Apply(m, log, {}));
    EXPECT_EQ(log, "");
    EXPECT_FALSE(m.deleted);
    EXPECT_EQ(m.forwardTo, "");
}

TEST(DisRule, RegistryFormWithLoadDefaults)
{
    kavrin::test::RegistryTestFolder reg;
    {
        ccRegistry_Key key(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(key.CreateKey("SOFTWARE\\Kavrin\\Rules\\1"));
        DisRule rule;
        rule.Name = "r";
        rule.connected_by = 0;
        rule.THEN = 1;
        rule.THEN_Parameter = "t@example.org";
        rule.Stop_Rule_Processing_here = false;
        auto c = Condition(4, "Word", true);
        c->CheckTextIfSmaller = true;
        c->CheckTextIfSmallerThan = 64;
        rule.IFs = {c, Condition(1, "x")};
        rule.SaveToRegistry(key);

        ccRegistry_Key again(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(again.CreateKey("SOFTWARE\\Kavrin\\Rules\\1"));
        // The loaded conditions are new objects, so this equality has to compare what the pointers
        // refer to, not the pointers.
        EXPECT_TRUE(DisRule(again) == rule);
    }
    // nRuleIFs 2 with only the subkey "1": the second condition gets the
    // load defaults, and its key is created.
    ccRegistry_Key key(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(key.CreateKey("SOFTWARE\\Kavrin\\Rules\\2"));
    key.SetValue(ccRegistry_Value("nRuleIFs", std::uint32_t{2}));
    {
        ccRegistry_Key first(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(first.CreateKey("SOFTWARE\\Kavrin\\Rules\\2\\1"));
        first.SetValue(ccRegistry_Value("IFtype", std::uint32_t{3}));
    }
    const DisRule loaded(key);
    EXPECT_EQ(loaded.Name, "noname");
    // The load default for the connective is "any" (0), whereas a rule made in code starts with
    // "all" (1), as the text form below shows. A key without this value thus gives a rule that
    // needs just one condition to hold.
    EXPECT_EQ(loaded.connected_by, 0);
    EXPECT_TRUE(loaded.Stop_Rule_Processing_here);
    ASSERT_EQ(loaded.IFs.size(), 2u);
    EXPECT_EQ(loaded.IFs[0]->IFtype, 3);
    EXPECT_EQ(loaded.IFs[1]->IFtype, 0);
    EXPECT_EQ(loaded.IFs[1]->IF_Parameter, "unknown");
    EXPECT_TRUE(kavrin::test::KeyExists("SOFTWARE\\Kavrin\\Rules\\2\\2"));
}

TEST(DisRule, TextFormByVersion)
{
    DisRule rule;
    rule.Name = "a;b?c";
    rule.THEN_Parameter = "x?s@y";
    rule.Stop_Rule_Processing_here = false;
    auto c = Condition(4, "semi;colon");
    c->CheckTextIfSmaller = true;
    c->CheckTextIfSmallerThan = 5;
    rule.IFs = {c};
    const std::string text = rule.ToText();
    // In order: name, connective, action, its parameter, stop flag and number of conditions; then
    // for the condition its type, parameter, invert flag, size check and limit. In the parameter
    // x?s@y the question mark becomes ?q, so that its ?s is not read back as a semicolon.
    EXPECT_EQ(text, "a?sb?qc;1;0;x?qs@y;0;1;4;semi?scolon;0;1;5;");

    ConfigTokenReader in(text);
    DisRule back;
    back.FromText(in, 29);
    EXPECT_TRUE(back == rule);
    EXPECT_TRUE(in.AtEnd());

    // Version 6 has no stop flag; version 16 no size check.
    ConfigTokenReader v6("n;1;2;;1;2;p;0;");
    DisRule old;
    // Set to false first, so that true afterwards can only come from FromText, which fills in what
    // version 6 lacks.
    old.Stop_Rule_Processing_here = false;
    old.FromText(v6, 6);
    EXPECT_TRUE(old.Stop_Rule_Processing_here);
    ASSERT_EQ(old.IFs.size(), 1u);
    EXPECT_EQ(old.IFs[0]->IFtype, 2);
    EXPECT_EQ(old.IFs[0]->IF_Parameter, "p");
    EXPECT_FALSE(v6.RanOut());

    ConfigTokenReader v16("4;word;1;");
    DisRuleIF cond;
    cond.FromText(v16, 16);
    EXPECT_FALSE(cond.CheckTextIfSmaller);
    EXPECT_EQ(cond.CheckTextIfSmallerThan, 0);
    EXPECT_TRUE(cond.Invert);
}

TEST(DisRule, EditingSharesConditionsAndFreesWhatNoOneHolds)
{
    DisRule rule;
    rule.Name = "original";
    auto kept = Condition(2, "before");
    rule.IFs = {kept};
    // Once kept is reset the rule's list is the sole owner, so watch expires exactly when the rule
    // lets the condition go.
    const std::weak_ptr<DisRuleIF> watch = kept;
    kept.reset();

    // Without a registered dialog nothing is edited.
    EXPECT_FALSE(rule.EditInDialog());

    // The dialog changes an existing condition, adds one and is cancelled:
    // the change shows at once, the addition does not.
    std::weak_ptr<DisRuleIF> added;
    // The editor gets a copy of the rule whose list points to the same conditions. Changes to the
    // name or the list are lost on cancel, while changes made through a pointer reach the original
    // at once.
    DisRule::SetEditor([&](DisRule& working) {
        working.Name = "changed";
        working.IFs[0]->IF_Parameter = "after";
        auto extra = Condition(1, "new");
        added = extra;
        working.IFs.push_back(extra);
        return false;
    });
    EXPECT_FALSE(rule.EditInDialog());
    EXPECT_EQ(rule.Name, "original");
    EXPECT_EQ(rule.IFs.size(), 1u);
    EXPECT_EQ(rule.IFs[0]->IF_Parameter, "after");
    EXPECT_TRUE(added.expired()); // the discarded condition was freed

    // Confirmed: the rule takes the dialog's list; a removed condition is
    // freed once nothing holds it.
    DisRule::SetEditor([&](DisRule& working) {
        working.IFs = {Condition(5, "hdr")};
        return true;
    });
    EXPECT_TRUE(rule.EditInDialog());
    ASSERT_EQ(rule.IFs.size(), 1u);
    EXPECT_EQ(rule.IFs[0]->IFtype, 5);
    EXPECT_TRUE(watch.expired());
    // The editor is registered for the type, not for one rule, and would stay in place for later
    // tests. One that captures locals by reference must not outlive them.
    DisRule::SetEditor(nullptr);

    DisRuleIF cond;
    EXPECT_FALSE(cond.EditInDialog());
    DisRuleIF::SetEditor([](DisRuleIF& working) {
        working.IFtype = 3;
        return true;
    });
    EXPECT_TRUE(cond.EditInDialog());
    EXPECT_EQ(cond.IFtype, 3);
    DisRuleIF::SetEditor(nullptr);
}

TEST(DisRuleIF, DescribeNamesTheField)
{
    // The parameter is shown in lower case, and a type outside the known ones gives a lone
    // question mark.
    EXPECT_EQ(Condition(0, "Bob")->Describe(), "'bob' in TO");
    EXPECT_EQ(Condition(3, "X.EXE")->Describe(), "'x.exe' in FILENAME");
    EXPECT_EQ(Condition(5, "h")->Describe(), "'h' in mail header");
    EXPECT_EQ(Condition(9, "h")->Describe(), "?");
}
