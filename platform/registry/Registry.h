// The key tree that stands in for the system registry: keys created on
// demand, each holding named values of a type number and raw bytes, all in
// one SQLite file shared by every program of the product.
//
// Promises: key and value names compare without ASCII case and keep the case
// they were created with; a subkey path may name several levels separated by
// "\" (empty levels are skipped, so "" names the key itself); subkeys
// enumerate in name order, values in the order they were first written; every
// call is atomic on its own, and a RegistryTransaction makes many calls one.
// Nothing here throws: results are registry_error codes (RegistryTypes.h),
// and failures of the file itself are also reported on stderr.
// Safe to call from several threads (calls are serialised).
#pragma once

#include "platform/registry/RegistryTypes.h"

#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kavrin {

struct RegistryValueData {
    std::string name;
    std::uint32_t type = REG_NONE;
    std::vector<std::uint8_t> data;
};

// Switches to another registry file (tests point it into a temp folder); an
// empty path goes back to the default ($KAVRIN_REGISTRY, else "registry.db"
// in the program folder). Handles of the previous file mean nothing in the
// new one. Ignored (with a message) inside a RegistryTransaction.
void SetRegistryPath(std::string path);
// The file that is (or will be) used.
std::string RegistryPath();
// Why the file last failed (the database's own words, e.g. that it is
// read-only), for a message that says why a write was lost; empty when
// nothing failed since the current outermost RegistryTransaction began.
std::string RegistryLastFailure();
// Closes the connection (outside a transaction; the next call opens it
// again). Closing the last connection of the file folds its write-ahead log
// back in and removes the "-wal" and "-shm" files beside it.
void CloseRegistry();

// The recursive lock that serialises every call and spans each
// RegistryTransaction. State kept beside the registry and written to it
// (the message counter) shares this lock rather than having one of its own:
// two locks would be taken in both orders, one lock cannot be.
std::recursive_mutex& RegistryMutex();

// Opens `subkey` below `parent`, creating every missing level.
[[nodiscard]] long RegistryCreateKey(HKEY parent, std::string_view subkey, HKEY& result);
// Opens `subkey` below `parent`; FileNotFound when a level is missing.
[[nodiscard]] long RegistryOpenKey(HKEY parent, std::string_view subkey, HKEY& result);
// Handles own nothing; kept so that callers read like every other handle user.
long RegistryCloseKey(HKEY key);
// Commits are durable already; reports whether the key still exists.
long RegistryFlushKey(HKEY key);
// Deletes `subkey` (a path) with its values; AccessDenied when it has subkeys.
long RegistryDeleteKey(HKEY parent, std::string_view subkey);
long RegistryDeleteValue(HKEY key, std::string_view name);
// Creates or replaces the value; an existing value keeps its name's case and
// its place in the enumeration.
long RegistrySetValue(HKEY key, std::string_view name, std::uint32_t type, std::span<const std::uint8_t> data);
long RegistryQueryValue(HKEY key, std::string_view name, RegistryValueData& result);
long RegistryEnumKeys(HKEY key, std::vector<std::string>& names);
long RegistryEnumValues(HKEY key, std::vector<RegistryValueData>& values);

} // namespace kavrin
