// IsAddressInDirectory: asks the company directory (LDAP) whether some
// object holds a recipient address as its SMTP proxy address. The server
// comes from OpenLDAP's own configuration (ldap.conf, LDAPURI) unless a
// URI is set here; the search base is the root DSE's defaultNamingContext
// (else ldap.conf's BASE). The answer is "unknown" (false) only when the
// directory was really searched and held nothing; every failure on the way
// counts as "known", so a directory that cannot be reached never diverts
// mail; the answer then says why the directory could not answer. Connect
// and search are bounded by time-outs; the call blocks the calling thread
// for at most about their sum and never throws.
#pragma once

#include <string>
#include <string_view>

namespace kavrin {

struct DirectorySettings {
    // "ldap://host:port"; empty: ldap.conf / LDAPURI decide.
    std::string uri;
    int connectTimeoutSeconds = 5;
    int searchTimeoutSeconds = 10;
};

// Process-wide settings of IsAddressInDirectory.
void SetDirectorySettings(const DirectorySettings& settings);
[[nodiscard]] DirectorySettings GetDirectorySettings();

// The search filter for an address, its value escaped for LDAP filters.
[[nodiscard]] std::string ProxyAddressFilter(std::string_view address);

// The longest address that is looked up; a longer one counts as known.
constexpr std::size_t kMaxDirectoryAddress = 203;

// Whether the address counts as known, and why the directory could not
// really answer ("" when it did).
struct DirectoryAnswer {
    bool known = true;
    std::string failure;
};

[[nodiscard]] DirectoryAnswer LookUpAddressInDirectory(std::string_view address, const DirectorySettings& settings);
[[nodiscard]] bool IsAddressInDirectory(std::string_view address, const DirectorySettings& settings);

} // namespace kavrin

// With the process-wide settings.
[[nodiscard]] kavrin::DirectoryAnswer LookUpAddressInDirectory(std::string_view address);
[[nodiscard]] bool IsAddressInDirectory(std::string_view address);
