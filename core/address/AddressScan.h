// Finding mail addresses in header text without a grammar.
//
// The text is lower-cased (ASCII only) and scanned for runs of address
// characters (IsAddressChar); a run counts as an address when it looks like
// local part "@" domain: one "@" neither first nor last, a domain with a dot
// that is not its first character, and neither part beginning or ending with
// "_", "-" or ".". Display names, brackets, quotes and separators thus fall
// away, and every address is found in order, duplicates included.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Appends every address of the text to the list; never removes entries.
void ExtractAddresses(std::string_view text, std::vector<std::string>& list);
[[nodiscard]] std::vector<std::string> ExtractAddresses(std::string_view text);

// The addresses of the text, each followed by one blank (empty when none).
void ExtractAddressesToString(std::string_view text, std::string& result);
[[nodiscard]] std::string ExtractAddressesAsString(std::string_view text);

// The domain of the first address-like run (its local part is not checked),
// lower-cased, or an empty text.
[[nodiscard]] std::string ExtractFirstDomain(std::string_view text);
