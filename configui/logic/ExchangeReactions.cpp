// The reaction entries of the Exchange page's three boxes.
#include "configui/logic/ExchangeReactions.h"

#include "core/FormatResourceMessage.h"

namespace kavrin::configui {

namespace {

constexpr int kTextRetry = 244;
constexpr int kTextDelete = 245;
constexpr int kTextBadmail = 246;
constexpr int kTextRedirect = 247;
constexpr int kTextPlaceholderSender = 253;

constexpr ReactionChoice kUnknownRecipient[] = {
    {kTextRetry, 0}, {kTextDelete, 1}, {kTextBadmail, 2}, {kTextRedirect, 3}};
constexpr ReactionChoice kRefusedMessage[] = {{kTextRetry, 0}, {kTextDelete, 1}, {kTextBadmail, 2}};
constexpr ReactionChoice kMissingSender[] = {{kTextPlaceholderSender, 0}, {kTextDelete, 1}, {kTextBadmail, 2}};

} // namespace

std::span<const ReactionChoice> ReactionChoices(ReactionBox box)
{
    switch (box) {
    case ReactionBox::UnknownRecipient: return kUnknownRecipient;
    case ReactionBox::RefusedMessage: return kRefusedMessage;
    case ReactionBox::MissingSender: return kMissingSender;
    }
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
    for (const ReactionChoice& c : ReactionChoices(box))
        if (ReactionText(c) == shown)
            return c.value;
    return std::nullopt;
}

} // namespace kavrin::configui
