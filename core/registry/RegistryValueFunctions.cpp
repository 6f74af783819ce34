/*
 * Reads and writes single registry values by walking to the section, doing one operation and
 * closing the keys again. OpenSection does the walk for both directions. Writes pass through
 * SetSectionValue, which receives a finished ccRegistry_Value, while reads ask the opened section
 * and fall back to the caller's default. The bool functions are thin layers over the DWORD ones.
 */
#include "core/registry/RegistryValueFunctions.h"

#include "core/registry/ccRegistry_Key.h"

namespace {

// Opens SOFTWARE\<key>\<subkey>, creating what is missing; false when the
// path cannot be opened (the caller then falls back or drops the write).
bool OpenSection(ccRegistry_Key& section, std::string_view key, std::string_view subkey)
{
    // CreateKey replaces the held key by its child, so this object steps from the root to SOFTWARE
    // and on to the product key.
    ccRegistry_Key product(HKEY_LOCAL_MACHINE);
    if (!product.CreateKey("SOFTWARE", KEY_ALL_ACCESS) || !product.CreateKey(key, KEY_ALL_ACCESS))
        return false;
    // The section needs a handle of its own on the product key, because the local object closes
    // its handle on return. On failure the section may be left on the parent key, so callers must
    // not use it after false.
    return section.OpenFrom(product.GetHKEY(), KEY_ALL_ACCESS) && section.CreateKey(subkey, KEY_ALL_ACCESS);
}

// Writes one value into SOFTWARE\<key>\<subkey>; false when the path
// cannot be opened or the value not written.
bool SetSectionValue(std::string_view key, std::string_view subkey, const ccRegistry_Value& value)
{
    ccRegistry_Key section;
    // The write is tried only after the path is open; otherwise the value would land in another
    // key.
    return OpenSection(section, key, subkey) && section.SetValue(value);
}

} // namespace

bool SetRegistryString(std::string_view key, std::string_view subkey, std::string_view name, std::string_view text)
{
    return SetSectionValue(key, subkey, ccRegistry_Value(std::string(name), text));
}

std::string GetRegistryString(std::string_view key, std::string_view subkey, std::string_view name,
                              std::string_view defaultText)
{
    ccRegistry_Key section;
    if (!OpenSection(section, key, subkey))
        return std::string(defaultText);
    return section.GetString(name, defaultText);
}

bool SetRegistryBool(std::string_view key, std::string_view subkey, std::string_view name, bool flag)
{
    return SetRegistryDWORD(key, subkey, name, flag ? 1 : 0);
}

bool GetRegistryBool(std::string_view key, std::string_view subkey, std::string_view name, bool defaultFlag)
{
    // Any non-zero number counts as true, and the stored type is not checked: the text "0" reads
    // as its byte value 48 and so gives true.
    return GetRegistryDWORD(key, subkey, name, defaultFlag ? 1 : 0) != 0;
}

bool SetRegistryDWORD(std::string_view key, std::string_view subkey, std::string_view name, std::uint32_t number)
{
    return SetSectionValue(key, subkey, ccRegistry_Value(std::string(name), number));
}

std::uint32_t GetRegistryDWORD(std::string_view key, std::string_view subkey, std::string_view name,
                               std::uint32_t defaultNumber)
{
    ccRegistry_Key section;
    if (!OpenSection(section, key, subkey))
        return defaultNumber;
    return section.GetDWORD(name, defaultNumber);
}
