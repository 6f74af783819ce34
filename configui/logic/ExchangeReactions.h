// The three reaction boxes of the Exchange page: which string-table texts
// each offers and which setting value each text stands for. A box offers
// only the reactions the delivery carries out for its kind of refusal, and
// a shown text maps back only to one of its own box's entries, so a typed
// text can never store a reaction the delivery does not know.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kavrin::configui {

enum class ReactionBox {
    UnknownRecipient, // React_on_Exchange_Err1: retry, delete, BADMAIL, redirect
    RefusedMessage,   // React_on_Exchange_Err2: retry, delete, BADMAIL
    MissingSender,    // React_on_Exchange_Err3: placeholder sender, delete, BADMAIL
};

struct ReactionChoice {
    int textId;
    int value;
};

// The entries of a box in the order they are added.
[[nodiscard]] std::span<const ReactionChoice> ReactionChoices(ReactionBox box);
// The text of an entry (from the string table).
[[nodiscard]] std::string ReactionText(const ReactionChoice& choice);
// The text to select for a stored value; nothing for a value the box does
// not offer.
[[nodiscard]] std::optional<std::string> ReactionTextFor(ReactionBox box, int value);
// The value of the box's entry whose text equals shown exactly; nothing when
// no entry of the box has that text.
[[nodiscard]] std::optional<int> ReactionFromText(ReactionBox box, std::string_view shown);

} // namespace kavrin::configui
