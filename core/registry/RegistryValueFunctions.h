// Read or write one value under HKEY_LOCAL_MACHINE\SOFTWARE\<key>\<subkey>
// in a single call. Every call, reads included, creates the key path when it
// is missing and caches nothing, so any thread may call them and a change by
// another process shows at once. They never fail visibly: a read that cannot
// be done gives the default, a write that cannot be done is lost.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

void SetRegistryString(std::string_view key, std::string_view subkey, std::string_view name, std::string_view text);
std::string GetRegistryString(std::string_view key, std::string_view subkey, std::string_view name,
                              std::string_view defaultText);
void SetRegistryBool(std::string_view key, std::string_view subkey, std::string_view name, bool flag);
bool GetRegistryBool(std::string_view key, std::string_view subkey, std::string_view name, bool defaultFlag);
void SetRegistryDWORD(std::string_view key, std::string_view subkey, std::string_view name, std::uint32_t number);
std::uint32_t GetRegistryDWORD(std::string_view key, std::string_view subkey, std::string_view name,
                               std::uint32_t defaultNumber);
