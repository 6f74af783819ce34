// The Rules page's rules without a window: the line a condition shows in
// the rule dialog, moving a rule one place up or down in the order the
// mail processing applies them, and what a rule needs before its dialog
// takes it (a name of at most 32 characters and at least one condition).
#pragma once

#include "core/config/DisRule.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kavrin::configui {

inline constexpr int kRuleNameMaxChars = 32;

// "NICHT " when inverted, then the condition kind's text with the
// condition's parameter ("Betreff enthält 'Angebot'"); an unknown kind
// adds nothing after the optional "NICHT ".
[[nodiscard]] std::string ConditionLine(const DisRuleIF& condition);

using RuleList = std::vector<std::shared_ptr<DisRule>>;
// Swaps the rule at position with its predecessor (up) or successor; the
// first rule up and the last down stay. Returns the rule's new position.
std::size_t MoveRule(RuleList& rules, std::size_t position, bool up);

// The text id of the message that refuses a rule whose name is empty or
// that has no condition, in that order; nothing when the rule may be taken.
// (The name's length is the name field's own check.)
[[nodiscard]] std::optional<int> RuleRefusal(const std::string& name, std::size_t conditionCount);

// Whether the action (THEN) sends the mail to the rule's address: a
// redirect or a copy, which an empty address would send to nobody.
[[nodiscard]] bool ActionNeedsAddress(int action);

} // namespace kavrin::configui
