// Condition lines, rule order and the rule dialog's refusals.
#include "configui/logic/RuleEditing.h"

#include "core/FormatResourceMessage.h"
#include "res/TextIds.h"

#include <utility>

namespace kavrin::configui {

namespace {

// The text of each condition kind, by IFtype.
constexpr int kConditionTexts[] = {TextId::RuleRecipientContains, TextId::RuleSenderContains,
                                   TextId::RuleSubjectContains,   TextId::RuleAttachmentNameContains,
                                   TextId::RuleBodyContains,      TextId::RuleHeaderContains};

// DisRule::THEN of the actions that send the mail on.
constexpr int kRedirectAction = 0;
// These two values are compared with the rule's THEN in ActionNeedsAddress and must stay equal to
// the numbers stored there.
constexpr int kCopyAction = 1;

} // namespace

std::string ConditionLine(const DisRuleIF& condition)
{
    std::string line;
    if (condition.Invert)
        line = FormatResourceMessage(TextId::RuleNot) + " ";
    // IFtype is used directly as an index, so the table must keep the order of the kinds. Kind 2
    // picks the subject text; -1 or 6 fails the range test and leaves the line as it is, instead
    // of reading outside the table.
    if (condition.IFtype >= 0 && condition.IFtype < static_cast<int>(std::size(kConditionTexts)))
        line += FormatResourceMessage(kConditionTexts[condition.IFtype], condition.IF_Parameter);
    return line;
}

std::size_t MoveRule(RuleList& rules, std::size_t position, bool up)
{
    // Catches an empty list and a stale selection before any element is touched. With three rules,
    // moving position 2 down falls through both branches, since 2 + 1 is not below 3, and returns
    // 2.
    if (position >= rules.size())
        return position;
    if (up && position > 0) {
        // Only the pointers trade places; the rule objects stay where they are, so other holders
        // of a rule still see the same one.
        std::swap(rules[position], rules[position - 1]);
        return position - 1;
    }
    if (!up && position + 1 < rules.size()) {
        std::swap(rules[position], rules[position + 1]);
        return position + 1;
    }
    return position;
}

std::optional<int> RuleRefusal(const std::string& name, std::size_t conditionCount)
{
    if (name.empty())
        return TextId::RuleNameTooShort;
    if (conditionCount == 0)
        return TextId::RuleNeedsCondition;
    return std::nullopt;
}

bool ActionNeedsAddress(int action) { return action == kRedirectAction || action == kCopyAction; }

} // namespace kavrin::configui
