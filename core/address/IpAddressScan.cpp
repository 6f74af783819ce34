/*
 * Finds dotted IPv4 addresses in free text and reverses the group order of a single one. The scan
 * cuts the text into the longest runs of digits and dots, and a run counts only as a whole.
 * Matches are appended to the caller's list in text order, duplicates included.
 */
#include "core/address/IpAddressScan.h"

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Four non-empty digit groups separated by single dots, each at most 255
// (leading zeros allowed).
bool IsDottedQuad(std::string_view run)
{
    int groups = 0;
    std::size_t i = 0;
    for (;;) {
        const std::size_t start = i;
        unsigned value = 0;
        while (i < run.size() && IsDigit(run[i])) {
            value = value * 10 + static_cast<unsigned>(run[i] - '0');
            // Tested after each digit, so value never exceeds 2559 (255 * 10 + 9) and cannot
            // overflow, however long the group.
            if (value > 255)
                return false;
            ++i;
        }
        if (i == start)
            return false;
        ++groups;
        if (i == run.size())
            return groups == 4;
        if (groups == 4)
            return false; // a fifth group follows
        ++i; // the dot
    }
}

// Here, not the exported IsIpAddressChar: every byte of every header line
// passes this test, which a call would cost several times over.
inline bool IsIpChar(char c)
{
    return IsDigit(c) || c == '.';
}

} // namespace

bool IsIpAddressChar(unsigned char c)
{
    return IsIpChar(static_cast<char>(c));
}

void ExtractIpAddresses(std::string_view text, std::vector<std::string>& list)
{
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && !IsIpChar(text[i]))
            ++i;
        std::size_t end = i;
        while (end < text.size() && IsIpChar(text[end]))
            ++end;
        const std::string_view candidate = text.substr(i, end - i);
        i = end;
        // A dot touching the address belongs to the run: "10.0.0.1." is rejected. The candidate is
        // empty when the text ends in other characters.
        if (!candidate.empty() && IsDottedQuad(candidate))
            list.emplace_back(candidate);
    }
}

std::string ReverseIpAddress(std::string_view address)
{
    const std::size_t d1 = address.find('.');
    if (d1 == std::string_view::npos)
        return {};
    const std::size_t d2 = address.find('.', d1 + 1);
    if (d2 == std::string_view::npos)
        return {};
    const std::size_t d3 = address.find('.', d2 + 1);
    if (d3 == std::string_view::npos)
        return {};
    const std::string_view first = address.substr(0, d1);
    const std::string_view second = address.substr(d1 + 1, d2 - d1 - 1);
    const std::string_view third = address.substr(d2 + 1, d3 - d2 - 1);
    if (first.empty() || second.empty() || third.empty())
        return {};
    std::string out(address.substr(d3 + 1));
    out += '.';
    out += third;
    out += '.';
    out += second;
    out += '.';
    out += first;
    return out;
}
