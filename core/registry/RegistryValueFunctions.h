// Read or write one value under HKEY_LOCAL_MACHINE\SOFTWARE\<key>\<subkey>
// in a single call. Every call, reads included, creates the key path when it
// is missing and caches nothing, so any thread may call them and a change by
// another process shows at once. A read that cannot be done gives the
// default; a write says whether it reached the registry, and one that did
// not also makes the RegistryTransaction around it fail. A caller acts on a
// write that failed: it tells whoever can tell the user, or logs it
// (RegistryWriteFailure.h has the words).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

[[nodiscard]] bool SetRegistryString(std::string_view key, std::string_view subkey, std::string_view name, std::string_view text);
std::string GetRegistryString(std::string_view key, std::string_view subkey, std::string_view name,
                              std::string_view defaultText);
[[nodiscard]] bool SetRegistryBool(std::string_view key, std::string_view subkey, std::string_view name, bool flag);
bool GetRegistryBool(std::string_view key, std::string_view subkey, std::string_view name, bool defaultFlag);
[[nodiscard]] bool SetRegistryDWORD(std::string_view key, std::string_view subkey, std::string_view name, std::uint32_t number);
std::uint32_t GetRegistryDWORD(std::string_view key, std::string_view subkey, std::string_view name,
                               std::uint32_t defaultNumber);
