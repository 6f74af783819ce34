#include "core/config/SafeChoices.h"

#include "core/config/SettingValues.h"
#include "core/text/AsciiCase.h"

#include <array>
#include <limits>

namespace kavrin::config {
namespace {

struct SafeChoice {
    const char* name;
    std::int64_t value;
};

// A rule action no rule performs: the rule matches and does nothing.
constexpr std::int64_t kRuleDoesNothing = -1;

constexpr std::array<SafeChoice, 7> kSafeChoices = {{
    // An account: its default deletes fetched mail on the server ...
    {"Leave_Mail_on_Host", kLeaveMailKeep},
    // ... and 0 days of keeping deletes it at once; this many days never come.
    {"Leave_Mail_on_Host_days", std::numeric_limits<std::int32_t>::max()},
    // Its default sends every mail to one address; distributed, each mail
    // goes to the recipients it names.
    {"Distribute", 1},
    // Exchange's refusals: the defaults redirect, or move to BADMAIL.
    {"React_on_Exchange_Err1", kReactRetry},
    {"React_on_Exchange_Err2", kReactRetry},
    // A rule: its default action redirects, and its default connective
    // "any condition" matches more mail than "all".
    {"THEN", kRuleDoesNothing},
    {"connected_by", 1},
}};

} // namespace

std::optional<std::uint32_t> SafeChoiceWhenUnreadable(std::string_view valueName)
{
    for (const SafeChoice& choice : kSafeChoices)
        if (EqualsIgnoringAsciiCase(valueName, choice.name))
            return static_cast<std::uint32_t>(choice.value);
    return std::nullopt;
}

} // namespace kavrin::config
