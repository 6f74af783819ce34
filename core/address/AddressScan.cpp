#include "core/address/AddressScan.h"

#include "core/datefile/AddressChar.h"
#include "core/text/AsciiCase.h"

namespace {

using kavrin::LowerAscii;

bool IsEdgeChar(char c)
{
    return c == '_' || c == '-' || c == '.';
}

// Neither begins nor ends with "_", "-" or "."; an empty part passes.
bool HasCleanEdges(std::string_view part)
{
    return part.empty() || (!IsEdgeChar(part.front()) && !IsEdgeChar(part.back()));
}

// The domain of a candidate when its "@" and domain look like an address:
// "@" neither first nor last, no second "@", a dot that is not the domain's
// first character, clean edges. Empty otherwise.
std::string_view CheckedDomain(std::string_view candidate)
{
    const std::size_t at = candidate.find('@');
    if (at == std::string_view::npos || at == 0 || at + 1 == candidate.size())
        return {};
    const std::string_view domain = candidate.substr(at + 1);
    if (domain.find('@') != std::string_view::npos)
        return {};
    const std::size_t dot = domain.find('.', 1);
    if (dot == std::string_view::npos)
        return {};
    if (!HasCleanEdges(domain))
        return {};
    return domain;
}

} // namespace

void ExtractAddresses(std::string_view text, std::vector<std::string>& list)
{
    // Upper and lower case are alike to every test here: the text is read
    // as it is, and only the addresses found are lower-cased.
    const std::string_view w = text;
    std::size_t i = 0;
    while (i < w.size()) {
        while (i < w.size() && !IsAddressChar(w[i], true))
            ++i;
        std::size_t end = i;
        while (end < w.size() && IsAddressChar(w[end], false))
            ++end;
        std::string_view candidate = w.substr(i, end - i);
        i = end;
        while (!candidate.empty() && !IsAddressChar(candidate.back(), true))
            candidate.remove_suffix(1);
        if (CheckedDomain(candidate).empty())
            continue;
        if (!HasCleanEdges(candidate.substr(0, candidate.find('@'))))
            continue;
        list.push_back(LowerAscii(candidate));
    }
}

std::vector<std::string> ExtractAddresses(std::string_view text)
{
    std::vector<std::string> list;
    ExtractAddresses(text, list);
    return list;
}

void ExtractAddressesToString(std::string_view text, std::string& result)
{
    result.clear();
    for (const auto& address : ExtractAddresses(text)) {
        result += address;
        result += ' ';
    }
}

std::string ExtractAddressesAsString(std::string_view text)
{
    std::string result;
    ExtractAddressesToString(text, result);
    return result;
}

std::string ExtractFirstDomain(std::string_view text)
{
    const std::string_view w = text;
    std::size_t i = 0;
    while (i < w.size()) {
        while (i < w.size() && !IsAddressChar(w[i], false))
            ++i;
        std::size_t end = i;
        while (end < w.size() && IsAddressChar(w[end], false))
            ++end;
        const std::string_view domain = CheckedDomain(w.substr(i, end - i));
        i = end;
        if (!domain.empty())
            return LowerAscii(domain);
    }
    return {};
}
