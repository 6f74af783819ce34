// Replacement pairs and local-address boxes of the Advanced page.
#include "configui/logic/AdvancedRules.h"

#include "configui/logic/UiTexts.h"
#include "core/text/AsciiCase.h"

namespace kavrin::configui {

namespace {

// Normalises typed domains for replacement pairs and carries an address through its box and back.
// PairWarning tests nothing but emptiness, so both halves of a pair should have been through
// NormaliseDomain first. AddressEntries hands out positions that AddressFromBox resolves later, so
// both calls need the same choices in the same order.
void EraseAll(std::string& text, std::string_view what)
{
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos;)
        text.erase(at, what.size());
}

} // namespace

std::string NormaliseDomain(std::string_view typed)
{
    std::string domain = LowerAscii(typed);
    // The order matters: "a-@>b" becomes "a->b" here, and the next step then removes the arrow and
    // leaves "ab".
    EraseAll(domain, "@");
    EraseAll(domain, "->");
    return domain;
}

std::string PairLine(const sExchanged_Domain& pair) { return pair.OldDomain + "->" + pair.NewDomain; }

std::optional<std::string> PairWarning(const sExchanged_Domain& pair)
{
    if (pair.OldDomain.empty())
        return std::string(texts::kOldDomainMissing);
    if (pair.NewDomain.empty())
        return std::string(texts::kNewDomainMissing);
    return std::nullopt;
}

std::vector<AddressEntry> AddressEntries(const std::vector<std::string>& choices, const std::string& stored,
                                         std::size_t& selected)
{
    std::vector<AddressEntry> entries;
    std::optional<std::size_t> match;
    for (std::size_t i = 0; i < choices.size(); ++i) {
        entries.push_back({choices[i], static_cast<int>(i)});
        if (!match && choices[i] == stored)
            match = i;
    }
    if (!match) {
        // The size before the push is the index of the new entry: with two choices and an unlisted
        // address, selected becomes 2.
        match = entries.size();
        entries.push_back({stored, -1});
    }
    selected = *match;
    return entries;
}

std::string AddressFromBox(const std::vector<std::string>& choices, std::optional<int> selectedPosition,
                           const std::string& boxText)
{
    // The extra entry's position -1 fails this test, so its own text is returned.
    if (selectedPosition && *selectedPosition >= 0 && static_cast<std::size_t>(*selectedPosition) < choices.size())
        return choices[*selectedPosition];
    return boxText;
}

} // namespace kavrin::configui
