// ccRegistry_Key: one open registry key, through which every registry access
// of the programs goes. The object holds one key handle (null when it holds
// none) and closes it when it opens another key, on Close() and when it is
// destroyed. Opening or creating a key that fails leaves the held key as it
// was. Nothing here throws: failures are false, null, empty or a raw code.
// One object belongs to one thread.
//
// To make a child from a parent: a fresh object OpenFrom()s the parent's
// handle, then CreateKey()s the child; the parent keeps its own handle.
#pragma once

#include "core/registry/ccRegistry_Value.h"
#include "platform/registry/RegistryTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class ccRegistry_Key {
public:
    ccRegistry_Key() = default;
    // Takes over the handle (the programs pass HKEY_LOCAL_MACHINE).
    explicit ccRegistry_Key(HKEY key) : m_hKey(key) {}
    virtual ~ccRegistry_Key();
    ccRegistry_Key(const ccRegistry_Key&) = delete;
    ccRegistry_Key& operator=(const ccRegistry_Key&) = delete;

    // The value, or null when it cannot be read (missing, or no key held).
    virtual std::unique_ptr<ccRegistry_Value> QueryValue(std::string_view name);
    // The default when the value is missing; its text when it is a REG_SZ;
    // an empty text for a value of any other type.
    virtual std::string GetString(std::string_view name, std::string_view defaultText);
    // The default when the value is missing or holds no bytes; else its first
    // four bytes read little-endian whatever its type (fewer are zero-extended).
    virtual std::uint32_t GetDWORD(std::string_view name, std::uint32_t defaultNumber);
    // Writes the value's name, type and stored bytes; true on success.
    virtual bool SetValue(const ccRegistry_Value& value);
    // Creates (when missing) and opens a subkey (a "\"-separated path) of the
    // held key, which it then replaces; false leaves the held key.
    virtual bool CreateKey(std::string_view subkey, REGSAM access = KEY_ALL_ACCESS);

    // Like CreateKey, but the subkey must exist.
    bool OpenKey(std::string_view subkey, REGSAM access = KEY_ALL_ACCESS);
    // Closes the held key and holds a handle of its own on `other`.
    bool OpenFrom(HKEY other, REGSAM access = KEY_ALL_ACCESS);

    HKEY GetHKEY() const { return m_hKey; }
    void Close();
    long Flush();
    // Deletes a subkey that has no subkeys of its own; the raw result code.
    long DeleteKey(std::string_view subkey);
    bool DeleteValue(std::string_view name);

    // The subkey names in name order; empty when none or on failure.
    std::vector<std::string> EnumKeys();
    // The values in the order they were first written; empty when none or on failure.
    std::vector<std::unique_ptr<ccRegistry_Value>> EnumValues();

private:
    HKEY m_hKey;
};
