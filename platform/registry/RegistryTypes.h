// The vocabulary of the registry layer: key handles, the predefined root,
// access masks, value types and result codes.
//
// A key handle names one key of the key tree by its permanent number; it owns
// nothing, so closing it is a no-op and copies are free. Numbers are never
// reused, so a handle of a deleted key stays invalid (operations on it fail
// with KeyDeleted) instead of silently reaching a newer key.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>

class HKEY {
public:
    constexpr HKEY() = default;
    constexpr HKEY(std::nullptr_t) {} // NOLINT: a null handle, as with pointers
    constexpr explicit HKEY(std::int64_t id) : m_id(id) {}

    constexpr std::int64_t id() const { return m_id; }
    constexpr explicit operator bool() const { return m_id != 0; }
    friend constexpr bool operator==(HKEY, HKEY) = default;

private:
    std::int64_t m_id = 0;
};

// The one predefined root: the tree's top key.
inline constexpr HKEY HKEY_LOCAL_MACHINE{1};

// Access masks are accepted for the callers' sake; every handle may read and
// write (file permissions decide that, per process).
using REGSAM = std::uint32_t;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// Value types; values of any other number are stored and returned unchanged.
inline constexpr std::uint32_t REG_NONE = 0;
inline constexpr std::uint32_t REG_SZ = 1;
inline constexpr std::uint32_t REG_EXPAND_SZ = 2;
inline constexpr std::uint32_t REG_BINARY = 3;
inline constexpr std::uint32_t REG_DWORD = 4;
inline constexpr std::uint32_t REG_MULTI_SZ = 7;

namespace kavrin::registry_error {
inline constexpr long Success = 0;
inline constexpr long FileNotFound = 2;      // key or value does not exist
inline constexpr long AccessDenied = 5;      // e.g. deleting a key that has subkeys
inline constexpr long InvalidHandle = 6;     // null handle
inline constexpr long InvalidParameter = 87; // empty or malformed name
inline constexpr long MoreData = 234;
inline constexpr long NoMoreItems = 259;
inline constexpr long KeyDeleted = 1018;     // the handle's key was deleted meanwhile
inline constexpr long StoreFailure = 1117;   // the registry file could not be opened, read or written
} // namespace kavrin::registry_error
