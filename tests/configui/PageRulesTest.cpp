// What the pages decide, without windows: the POP3/IMAP page's accounts,
// domains, server types and display names, the Exchange page's reaction
// texts, the Connection page's list and enabling, the Schedule page's
// times, the Rules page's condition lines and rule order, the Spam page's
// word-list rows and labels, the Advanced page's pairs and address boxes.
#include "configui/logic/AccountEditing.h"
#include "configui/logic/AdvancedRules.h"
#include "configui/logic/ConnectionRules.h"
#include "configui/logic/ExchangeReactions.h"
#include "configui/logic/RuleEditing.h"
#include "configui/logic/ScheduleEditing.h"
#include "configui/logic/WordLists.h"
#include "res/TextIds.h"

#include <gtest/gtest.h>

#include <set>

namespace kavrin::configui {
namespace {

// The off state has no field of its own: it is the "!" at the front of Server, which ToggleAccount
// adds or takes away. Code that reads Server has to reckon with the mark.
TEST(AccountEditing, AnAccountIsSwitchedOffByAMarkBeforeItsServer)
{
    POP3_IMAP_Properties a;
    a.Server = "pop.example";
    a.Username = "anna";
    EXPECT_EQ(AccountLine(a), "pop.example / anna");
    ToggleAccount(a);
    EXPECT_EQ(a.Server, "!pop.example");
    EXPECT_EQ(AccountLine(a), "[off] pop.example / anna");
    ToggleAccount(a);
    EXPECT_EQ(a.Server, "pop.example");
    // With an empty server the mark stands alone, so the line keeps both blanks around the missing
    // name: "[off]  / anna".
    a.Server.clear();
    ToggleAccount(a);
    EXPECT_EQ(AccountLine(a), "[off]  / anna");
}

// The characters go wherever they stand, not just at the front: "a@b*c.de" becomes "abc.de". The
// dot after a star stays, so "*.Firma.de" is stored as ".firma.de", and "@*" leaves nothing.
TEST(AccountEditing, TypedDomainsLoseCapitalsAtSignsAndStars)
{
    const std::pair<const char*, const char*> cases[] = {
        {"@Firma.DE", "firma.de"}, {"*.Firma.de", ".firma.de"}, {"a@b*c.de", "abc.de"}, {"", ""}, {"@*", ""}};
    for (const auto& [typed, stored] : cases)
        EXPECT_EQ(NormaliseAcceptedDomain(typed), stored) << typed;
}

TEST(AccountEditing, ServerTypesMapToTheTwoFlagsAndBack)
{
    // The type is a two-bit number: the low bit is SSL, the high bit IMAP. Type 1 is thus POP3
    // with SSL, type 2 plain IMAP and type 3 IMAP with SSL, and ServerTypeOf must give back the
    // number that was set.
    for (int type = 0; type < 4; ++type) {
        POP3_IMAP_Properties a;
        SetServerType(a, type);
        EXPECT_EQ(a.SSL, type == 1 || type == 3) << type;
        EXPECT_EQ(a.IMAP_not_POP, type >= 2) << type;
        EXPECT_EQ(ServerTypeOf(a), type);
    }
    // Both flags start as true so that the test can tell clearing from leaving alone: type -1, no
    // selection, has to reset them.
    POP3_IMAP_Properties a;
    a.SSL = a.IMAP_not_POP = true;
    SetServerType(a, -1);
    EXPECT_FALSE(a.SSL || a.IMAP_not_POP);
    // A standard port is exchanged for the one of the new type, 110 to 993 for type 3 and 993 to
    // 995 for type 1. A port such as 8110 was picked by hand and stays, and without a valid type
    // the port is not touched.
    EXPECT_EQ(PortAfterTypeChange(110, 3), 993);
    EXPECT_EQ(PortAfterTypeChange(993, 1), 995);
    EXPECT_EQ(PortAfterTypeChange(8110, 3), 8110);
    EXPECT_EQ(PortAfterTypeChange(143, -1), 143);
}

// The arguments are the shown name, the old user and server, then the new ones. The name is
// rebuilt only if it equals old user, slash, old server. "a/pop" with the old user "b" does not
// equal "b/pop", so it counts as the user's own text and stays.
TEST(AccountEditing, TheDisplayNameFollowsOnlyWhileItHasTheFormUserSlashServer)
{
    EXPECT_EQ(DefaultDisplayName("", ""), "/");
    EXPECT_EQ(FollowingDisplayName("/", "", "", "a", ""), "a/");
    EXPECT_EQ(FollowingDisplayName("a/pop", "a", "pop", "a", "pop.example"), "a/pop.example");
    EXPECT_EQ(FollowingDisplayName("Annas Konto", "a", "pop", "anna", "pop"), "Annas Konto");
    EXPECT_EQ(FollowingDisplayName("a/pop", "b", "pop", "bert", "pop"), "a/pop");
}

TEST(AccountEditing, EnablingFollowsTheKindTheRerouteCheckAndTheKeepMode)
{
    struct Case {
        int kind;
        bool reroute;
        int keep;
        AccountEnabling expected;
    };
    // The row with kind 1 has the reroute check ticked and still expects a single enabled control,
    // so the tick has no effect there. Kind -1 behaves like kind 0 with the tick; those two rows
    // differ in the last flag alone, which follows the keep mode.
    const Case cases[] = {
        {0, false, 0, {false, true, false, false}},
        {0, true, 2, {false, true, true, true}},
        {1, true, 1, {true, false, false, false}},
        {-1, true, -1, {false, true, true, false}},
    };
    for (const Case& c : cases) {
        const AccountEnabling e = AccountEnablingFor(c.kind, c.reroute, c.keep);
        EXPECT_EQ(e.forwardAddress, c.expected.forwardAddress) << c.kind;
        EXPECT_EQ(e.rerouteCheck, c.expected.rerouteCheck) << c.kind;
        EXPECT_EQ(e.rerouteAddress, c.expected.rerouteAddress) << c.kind;
        EXPECT_EQ(e.days, c.expected.days) << c.keep;
    }
}

// The same number means different things in different boxes: 0 is a new delivery attempt for an
// unknown recipient but the placeholder sender for a missing one. A text therefore has to be
// looked up together with its box, and it must match exactly, umlaut included.
TEST(ExchangeReactions, EachBoxMapsOnlyItsOwnTextsToValuesTheDeliveryKnows)
{
    struct Case {
        ReactionBox box;
        const char* text;
        std::optional<int> value;
    };
    const Case cases[] = {
        {ReactionBox::UnknownRecipient, "erneuter Zustellversuch", 0},
        {ReactionBox::UnknownRecipient, "Email löschen", 1},
        {ReactionBox::UnknownRecipient, "in BADMAIL verschieben", 2},
        {ReactionBox::UnknownRecipient, "umleiten", 3},
        {ReactionBox::RefusedMessage, "in BADMAIL verschieben", 2},
        {ReactionBox::RefusedMessage, "umleiten", std::nullopt}, // not a reaction to a refused message
        {ReactionBox::MissingSender, "Platzhalter als Absender einsetzen", 0},
        {ReactionBox::MissingSender, "erneuter Zustellversuch", std::nullopt},
        {ReactionBox::MissingSender, "Email löschen", 1},
        {ReactionBox::UnknownRecipient, "Email loeschen", std::nullopt},
        {ReactionBox::UnknownRecipient, "", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReactionFromText(c.box, c.text), c.value) << c.text;
    // The sizes catch an entry added to a box without a row in the table above. The lookup by
    // value obeys the same limits: 3 has no text in the box for refused messages.
    EXPECT_EQ(ReactionChoices(ReactionBox::UnknownRecipient).size(), 4u);
    EXPECT_EQ(ReactionChoices(ReactionBox::RefusedMessage).size(), 3u);
    EXPECT_EQ(ReactionChoices(ReactionBox::MissingSender).size(), 3u);
    EXPECT_FALSE(ReactionTextFor(ReactionBox::RefusedMessage, 3));
    EXPECT_EQ(ReactionTextFor(ReactionBox::RefusedMessage, 1), "Email löschen");
}

// The stored name is appended after the book's own entries, and only when it is missing there, so
// "vpn" does not appear twice. An empty stored name adds no blank line.
TEST(ConnectionRules, AStoredNameOutsideThePhoneBookStaysInTheList)
{
    const std::vector<std::string> book = {"isp", "vpn"};
    EXPECT_EQ(DialupListEntries(book, "vpn"), book);
    EXPECT_EQ(DialupListEntries(book, "old-isp"), (std::vector<std::string>{"isp", "vpn", "old-isp"}));
    EXPECT_EQ(DialupListEntries(book, ""), book);
    EXPECT_EQ(DialupListEntries({}, "old-isp"), (std::vector<std::string>{"old-isp"}));
}

TEST(ConnectionRules, EnablingFollowsTheKindTheAutoPollAndTheProxies)
{
    // Kind 0 is the direct connection: the dial-up choice is offered because the list has an
    // entry, while the fields belonging to dial-up stay off.
    ConnectionValues v;
    v.connectionKind = 0;
    ConnectionEnabling e = EnablingFor(v, {"isp"}, false);
    EXPECT_TRUE(e.dialupChoice);
    EXPECT_FALSE(e.connectionList || e.userName || e.password || e.minutes || e.hangUp || e.autoPoll ||
                 e.anyConnection || e.httpProxy || e.ftpProxy);

    v.connectionKind = 1;
    e = EnablingFor(v, {"isp"}, true);
    EXPECT_TRUE(e.connectionList && e.userName && e.password && e.minutes && e.hangUp && e.autoPoll);
    EXPECT_FALSE(e.anyConnection) << "only with the auto poll";
    v.DU_triger_when_active = 1;
    v.UseHTTPProxy = 1;
    e = EnablingFor(v, {"isp"}, true);
    EXPECT_TRUE(e.anyConnection && e.httpProxy);
    EXPECT_FALSE(e.ftpProxy);

    // Nothing to dial: dial-up can no longer be picked, but a stored
    // dial-up choice is not taken away.
    v.connectionKind = 0;
    // connectionKind is 0 in both calls and the list is empty, so the third argument alone decides
    // here whether dial-up can still be picked.
    EXPECT_FALSE(EnablingFor(v, {}, false).dialupChoice);
    EXPECT_TRUE(EnablingFor(v, {}, true).dialupChoice);
}

TEST(RuleEditing, AConditionIsListedByItsKindWithItsTextAndNichtWhenInverted)
{
    struct Case {
        int type;
        bool invert;
        const char* text;
        const char* line;
    };
    // A type without a known text, such as 6 or -1, gives no condition text but keeps the "NICHT "
    // of an inverted one. The row with "100%s" shows that the user's text is inserted as it is and
    // not read as a format.
    const Case cases[] = {
        {0, false, "bob", "'Empfänger' enthält 'bob'"},
        {1, true, "chef", "NICHT Absender enthält 'chef'"},
        {3, false, ".exe", "Ein Name einer Dateianlage enthält '.exe'"},
        {4, false, "100%s", "Mailtext enthält '100%s'"},
        {5, true, "X-Spam", "NICHT Mail Header enthält 'X-Spam'"},
        {6, true, "x", "NICHT "},
        {-1, false, "x", ""},
    };
    for (const Case& c : cases) {
        DisRuleIF condition;
        condition.IFtype = c.type;
        condition.Invert = c.invert;
        condition.IF_Parameter = c.text;
        EXPECT_EQ(ConditionLine(condition), c.line) << c.type;
    }
}

// MoveRule takes the place and true for upwards, and returns the place where the rule now stands,
// so that a caller can keep it selected. At either end the place comes back unchanged.
TEST(RuleEditing, ARuleMovesOnePlaceAndTheEndsStay)
{
    RuleList rules;
    for (const char* name : {"a", "b", "c"}) {
        rules.push_back(std::make_shared<DisRule>());
        rules.back()->Name = name;
    }
    const auto names = [&] {
        std::string all;
        for (const auto& r : rules)
            all += r->Name;
        return all;
    };
    EXPECT_EQ(MoveRule(rules, 0, true), 0u);
    EXPECT_EQ(MoveRule(rules, 2, false), 2u);
    EXPECT_EQ(names(), "abc");
    // From "abc", moving place 0 down gives "bac" and returns 1; moving place 2 up then gives
    // "bca" and returns 1 as well. Place 7 lies outside the three rules and is returned untouched.
    EXPECT_EQ(MoveRule(rules, 0, false), 1u);
    EXPECT_EQ(names(), "bac");
    EXPECT_EQ(MoveRule(rules, 2, true), 1u);
    EXPECT_EQ(names(), "bca");
    EXPECT_EQ(MoveRule(rules, 7, true), 7u);
}

// The name is checked first, so a rule lacking both gets the message about the name. An empty
// result means the rule may be kept.
TEST(RuleEditing, ARuleNeedsANameFirstThenACondition)
{
    EXPECT_EQ(RuleRefusal("", 0), TextId::RuleNameTooShort);
    EXPECT_EQ(RuleRefusal("", 2), TextId::RuleNameTooShort);
    EXPECT_EQ(RuleRefusal("Vertrieb", 0), TextId::RuleNeedsCondition);
    EXPECT_FALSE(RuleRefusal("Vertrieb", 1));
}

TEST(WordLists, TwelveRowsEditEachWhiteAndBlackListOnce)
{
    FilterLists white;
    FilterLists black;
    // The set holds addresses, not contents: the lists are all empty here and would compare equal.
    // Twelve different addresses prove that no two rows edit the same list.
    std::set<const std::vector<std::string>*> lists;
    std::set<int> ids;
    const auto& rows = WordListRows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Rows 0 to 5 are the white side and 6 to 11 the black side, both in the order of
        // FilterLists::Lists(), hence i % 6. Row 9 is therefore entry 3 of the black side, which
        // is Text.
        EXPECT_EQ(rows[i].blacklist, i >= 6) << i;
        EXPECT_EQ(rows[i].list, FilterLists::Lists()[i % 6].list) << "in the order of the lists: " << i;
        lists.insert(&ListOfRow(rows[i], white, black));
        ids.insert(rows[i].labelId);
        ids.insert(rows[i].buttonId);
        EXPECT_EQ(std::string(rows[i].label), rows[i % 6].label) << "both sides name a list alike";
    }
    EXPECT_EQ(lists.size(), 12u);
    EXPECT_EQ(ids.size(), 24u);
    EXPECT_EQ(&ListOfRow(rows[9], white, black), &black.Text);
}

// The label is cut at its first bracket, so "a [b] [c]" with 12 becomes "a [12]". The title is the
// trimmed text before the bracket, and a label without one gives an empty title.
TEST(WordLists, LabelsShowTheCountAndTitlesTheNameBeforeTheBracket)
{
    EXPECT_EQ(CountedLabel("Absender [1000]", 3), "Absender [3]");
    EXPECT_EQ(CountedLabel("Absender [3]", 0), "Absender [0]");
    EXPECT_EQ(CountedLabel("Absender", 5), "[5]") << "a label without a bracket keeps only the count";
    EXPECT_EQ(CountedLabel("a [b] [c]", 12), "a [12]");
    EXPECT_EQ(WordListTitle("Worte im Betreff [4]"), "Worte im Betreff");
    EXPECT_EQ(WordListTitle("  Empfänger  [0]"), "Empfänger");
    EXPECT_EQ(WordListTitle("Absender"), "");
    EXPECT_EQ(WithTextExtension("/tmp/liste"), "/tmp/liste.txt");
    EXPECT_EQ(WithTextExtension("/tmp/liste.csv"), "/tmp/liste.csv");
    // A dot in a folder name is no extension: just the part after the last slash decides, so
    // ".txt" is still added here.
    EXPECT_EQ(WithTextExtension("/tmp/v1.0/liste"), "/tmp/v1.0/liste.txt");
}

std::vector<std::string> Lines(const ScheduleList& list)
{
    std::vector<std::string> lines;
    for (const auto& t : list)
        lines.push_back(t->ToText());
    return lines;
}

// The flags start with Monday, so the fifth is Friday. Sorting compares the weekday before the
// time, which puts Friday 07:00 behind Monday 08:00 although it was added first.
TEST(ScheduleEditing, OneTimeOnSeveralWeekdaysGoesToItsSortedPlaces)
{
    ScheduleList list;
    AddTime(list, {false, false, false, false, true, false, false}, 7, 0);
    AddTime(list, {true, false, true, false, false, false, false}, 8, 0);
    SortSchedule(list);
    EXPECT_EQ(Lines(list), (std::vector<std::string>{"Monday,    08:00", "Wednesday, 08:00", "Friday,    07:00"}));
}

TEST(ScheduleEditing, SeriesRunFromStartToEndAndAlwaysEnd)
{
    struct Case {
        int sh, sm, eh, em, step;
        std::vector<std::string> lines;
    };
    // The end itself belongs to the series: 08:00 to 09:00 in steps of 30 gives three times. A
    // step past midnight ends the series and does not wrap: 23:45 plus 45 minutes adds nothing to
    // the next day.
    const Case cases[] = {
        {8, 0, 9, 0, 30, {"Monday,    08:00", "Monday,    08:30", "Monday,    09:00"}},
        {10, 0, 9, 0, 30, {"Monday,    10:00"}}, // the start is always added
        {23, 0, 23, 59, 45, {"Monday,    23:00", "Monday,    23:45"}},
        {23, 30, 23, 59, 60, {"Monday,    23:30"}},
    };
    for (const Case& c : cases) {
        ScheduleList list;
        AddSeries(list, {true, false, false, false, false, false, false}, c.sh, c.sm, c.eh, c.em, c.step);
        EXPECT_EQ(Lines(list), c.lines) << c.sh << ":" << c.sm << " step " << c.step;
    }
    ScheduleList list;
    // A step of one minute over the whole day gives 1440 times for each of the seven days, 10080
    // in all, with 23:59 included.
    AddSeries(list, {true, true, true, true, true, true, true}, 0, 0, 23, 59, 1);
    EXPECT_EQ(list.size(), 7u * 24 * 60);
    // Steps of 0 and -5 would never reach the end, and the hours -1 and 24 do not exist. These are
    // refused with an exception before a series can run on without end.
    for (const auto& [step, sh, eh] : {std::tuple{0, 8, 9}, {-5, 8, 9}, {30, -1, 9}, {30, 8, 24}})
        EXPECT_THROW(AddSeries(list, {true}, sh, 0, eh, 0, step), std::invalid_argument);
}

TEST(ScheduleEditing, SortingKeepsEqualTimesInTheirOrder)
{
    ScheduleList list;
    // Flags left out count as false, so {false, true} means Tuesday alone.
    AddTime(list, {false, true}, 9, 0);
    AddTime(list, {true}, 9, 0);
    AddTime(list, {true}, 9, 0);
    AddTime(list, {true}, 8, 59);
    // Two entries for Monday 09:00 have the same text, so their order can be seen only by address.
    // They stand at places 1 and 2 before sorting, and again after it, once 08:59 has moved to the
    // front and Tuesday to the back.
    const Scheduletime* first = list[1].get();
    const Scheduletime* second = list[2].get();
    SortSchedule(list);
    EXPECT_EQ(Lines(list), (std::vector<std::string>{"Monday,    08:59", "Monday,    09:00", "Monday,    09:00",
                                                      "Tuesday,   09:00"}));
    EXPECT_EQ(list[1].get(), first);
    EXPECT_EQ(list[2].get(), second);
}

TEST(AdvancedRules, TypedDomainsLoseCapitalsAtSignsAndArrows)
{
    // In "a-@>b.de" the arrow appears only once the "@" is gone, so "@" has to be removed before
    // "->". PairLine joins the two domains with the same arrow, and one left inside a domain would
    // make the line ambiguous.
    const std::pair<const char*, const char*> cases[] = {
        {"Firma.DE", "firma.de"}, {"@Alt-Firma.example", "alt-firma.example"},
        {"name@Firma.de", "namefirma.de"}, {"a->b.de", "ab.de"}, {"a-@>b.de", "ab.de"}, {"@", ""},
    };
    for (const auto& [typed, domain] : cases)
        EXPECT_EQ(NormaliseDomain(typed), domain) << typed;
    sExchanged_Domain pair{"alt.example", "firma.example"};
    EXPECT_EQ(PairLine(pair), "alt.example->firma.example");
    EXPECT_FALSE(PairWarning(pair));
    EXPECT_TRUE(PairWarning({"", "firma.example"}));
    EXPECT_TRUE(PairWarning({"alt.example", ""}));
}

TEST(AdvancedRules, AddressBoxesKeepAStoredAddressThatIsNoChoice)
{
    const std::vector<std::string> choices = {"Default", "Automatic", "192.0.2.10"};
    // 99 is no valid place, so the checks below prove that AddressEntries writes the selection
    // itself.
    std::size_t selected = 99;
    auto entries = AddressEntries(choices, "Automatic", selected);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(selected, 1u);
    // position is the index into the choices. The stored address added at the end has none and
    // carries -1, which tells it from a real choice.
    EXPECT_EQ(entries[1].position, 1);

    entries = AddressEntries(choices, "192.0.2.99", selected);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(selected, 3u);
    EXPECT_EQ(entries[3].text, "192.0.2.99");
    EXPECT_EQ(entries[3].position, -1);

    entries = AddressEntries(choices, "automatic", selected); // case counts
    EXPECT_EQ(entries.size(), 4u);

    // A valid position wins over the shown text. Without one, or with 7 where there are three
    // choices, the text of the box is taken as the address.
    EXPECT_EQ(AddressFromBox(choices, 1, "whatever is shown"), "Automatic");
    EXPECT_EQ(AddressFromBox(choices, std::nullopt, "10.1.1.1"), "10.1.1.1");
    EXPECT_EQ(AddressFromBox(choices, 7, "192.0.2.99"), "192.0.2.99");
}

} // namespace
} // namespace kavrin::configui
