// The words for a registry write that was lost: why the registry file
// refused it, and the log line for one value that could not be stored.
// Used where a write failed and the caller has nobody to hand it to.
#pragma once

#include <string>
#include <string_view>

namespace kavrin {

// Why the registry file last refused a write, in the database's words, or
// a plain "no reason given" when it said nothing.
[[nodiscard]] std::string RegistryFailureReason();

// The log line: value SOFTWARE\<key>\<subkey>\<name> was not stored, with
// the registry file and the reason.
[[nodiscard]] std::string RegistryValueNotWrittenText(std::string_view key, std::string_view subkey,
                                                      std::string_view name);

} // namespace kavrin
