// Dotted IPv4 addresses in header text (for the DNS blacklist check) and
// their reversal into the form a blacklist zone is queried with.
//
// A candidate is a run of digits and dots; it is kept only when it is four
// non-empty groups of digits, each at most 255, so dates, version numbers
// and five-group runs fall away. Kept addresses are returned as written.
#pragma once

#include <string>
#include <string_view>
#include <vector>

[[nodiscard]] bool IsIpAddressChar(unsigned char c);

// Appends every dotted IPv4 address of the text, in order, duplicates included.
void ExtractIpAddresses(std::string_view text, std::vector<std::string>& list);

// a.b.c.d becomes d.c.b.a; empty when the address has fewer than three dots
// or one of its first three groups is empty. What follows the third dot is
// taken as it is.
[[nodiscard]] std::string ReverseIpAddress(std::string_view address);
