// The reaction entries of the Exchange page's three boxes.
#include "configui/logic/ExchangeReactions.h"

#include "core/FormatResourceMessage.h"
#include "res/TextIds.h"

namespace kavrin::configui {

namespace {

// Maps the stored reaction values of three boxes to their texts and back. Each table is the single
// source for its box: ReactionChoices picks it, and both lookups walk it, so a new entry takes
// effect in both directions at once. The returned spans point to constant tables that live as long
// as the program.
constexpr ReactionChoice kUnknownRecipient[] = {{TextId::ActionRetry, 0},
                                                {TextId::ActionDelete, 1},
                                                {TextId::ActionMoveToBadmail, 2},
                                                {TextId::ActionRedirect, 3}};
constexpr ReactionChoice kRefusedMessage[] = {
    {TextId::ActionRetry, 0}, {TextId::ActionDelete, 1}, {TextId::ActionMoveToBadmail, 2}};
// Value 0 means the placeholder sender here but a retry in the other two tables, so a value has
// meaning only together with its box.
constexpr ReactionChoice kMissingSender[] = {
    {TextId::PlaceholderSenderReaction, 0}, {TextId::ActionDelete, 1}, {TextId::ActionMoveToBadmail, 2}};

} // namespace

std::span<const ReactionChoice> ReactionChoices(ReactionBox box)
{
    switch (box) {
    case ReactionBox::UnknownRecipient: return kUnknownRecipient;
    case ReactionBox::RefusedMessage: return kRefusedMessage;
    case ReactionBox::MissingSender: return kMissingSender;
    }
    // A box outside the enumeration gets an empty span, and both lookups then return nothing.
    return {};
}

std::string ReactionText(const ReactionChoice& choice) { return FormatResourceMessage(choice.textId); }

std::optional<std::string> ReactionTextFor(ReactionBox box, int value)
{
    for (const ReactionChoice& c : ReactionChoices(box))
        if (c.value == value)
            return ReactionText(c);
    return std::nullopt;
}

std::optional<int> ReactionFromText(ReactionBox box, std::string_view shown)
{
    // Texts are loaded anew for the comparison, so shown must match the string table's current
    // wording.
    for (const ReactionChoice& c : ReactionChoices(box))
        if (ReactionText(c) == shown)
            return c.value;
    return std::nullopt;
}

} // namespace kavrin::configui
