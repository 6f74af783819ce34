/*
 * Wraps the platform's registry functions in an object that owns one handle. Each operation passes
 * the held handle on and turns the result code into a bool, a null pointer, a default or an empty
 * list; Flush and DeleteKey hand the code through. CreateKey and OpenKey move the object down to
 * the subkey, so later calls act there. The access arguments are ignored.
 */
#include "core/registry/ccRegistry_Key.h"

#include "platform/registry/Registry.h"

namespace err = kavrin::registry_error;

ccRegistry_Key::~ccRegistry_Key()
{
    Close();
}

void ccRegistry_Key::Close()
{
    if (m_hKey)
        kavrin::RegistryCloseKey(m_hKey);
    // Clearing the handle makes a repeated Close harmless, including the one in the destructor.
    m_hKey = nullptr;
}

bool ccRegistry_Key::CreateKey(std::string_view subkey, REGSAM /*access*/)
{
    HKEY opened;
    if (kavrin::RegistryCreateKey(m_hKey, subkey, opened) != err::Success)
        return false;
    // The old handle is the parent in the call above, so it may be closed only after the subkey is
    // open. This order also keeps the held key when the call fails.
    Close();
    m_hKey = opened;
    return true;
}

bool ccRegistry_Key::OpenKey(std::string_view subkey, REGSAM /*access*/)
{
    HKEY opened;
    if (kavrin::RegistryOpenKey(m_hKey, subkey, opened) != err::Success)
        return false;
    // Same order as in CreateKey: open first, then let go of the parent.
    Close();
    m_hKey = opened;
    return true;
}

bool ccRegistry_Key::OpenFrom(HKEY other, REGSAM /*access*/)
{
    // Unlike CreateKey, this lets go of the held key before opening, so a failure leaves the
    // object without a key.
    Close();
    HKEY opened;
    if (kavrin::RegistryOpenKey(other, "", opened) != err::Success)
        return false;
    m_hKey = opened;
    return true;
}

long ccRegistry_Key::Flush()
{
    return kavrin::RegistryFlushKey(m_hKey);
}

long ccRegistry_Key::DeleteKey(std::string_view subkey)
{
    return kavrin::RegistryDeleteKey(m_hKey, subkey);
}

bool ccRegistry_Key::DeleteValue(std::string_view name)
{
    return kavrin::RegistryDeleteValue(m_hKey, name) == err::Success;
}

bool ccRegistry_Key::SetValue(const ccRegistry_Value& value)
{
    // Passes the stored bytes rather than all bytes held, so the zero kept behind a newly made
    // text stays out of the registry.
    return kavrin::RegistrySetValue(m_hKey, value.GetName(), value.GetType(), value.GetStoredData()) ==
           err::Success;
}

std::unique_ptr<ccRegistry_Value> ccRegistry_Key::QueryValue(std::string_view name)
{
    kavrin::RegistryValueData data;
    if (kavrin::RegistryQueryValue(m_hKey, name, data) != err::Success)
        return nullptr;
    // Picks the constructor for values read back, which appends a zero to a REG_SZ. The bytes are
    // copied, so the result outlives the local data.
    return std::make_unique<ccRegistry_Value>(std::move(data.name), data.data, data.type);
}

std::string ccRegistry_Key::GetString(std::string_view name, std::string_view defaultText)
{
    const auto value = QueryValue(name);
    if (!value)
        return std::string(defaultText);
    // A value of another type is present but has no text, so it gives an empty text and not the
    // default.
    return value->GetString().value_or(std::string());
}

std::uint32_t ccRegistry_Key::GetDWORD(std::string_view name, std::uint32_t defaultNumber)
{
    const auto value = QueryValue(name);
    if (!value || value->GetData().empty())
        return defaultNumber;
    return value->GetDWORD();
}

std::vector<std::string> ccRegistry_Key::EnumKeys()
{
    std::vector<std::string> names;
    // Drops whatever a failed enumeration may have added, so callers do not see a partial list.
    if (kavrin::RegistryEnumKeys(m_hKey, names) != err::Success)
        names.clear();
    return names;
}

std::vector<std::unique_ptr<ccRegistry_Value>> ccRegistry_Key::EnumValues()
{
    std::vector<std::unique_ptr<ccRegistry_Value>> values;
    std::vector<kavrin::RegistryValueData> found;
    // The results go to a separate list first; on failure the returned one is still empty.
    if (kavrin::RegistryEnumValues(m_hKey, found) != err::Success)
        return values;
    values.reserve(found.size());
    for (auto& v : found)
        values.push_back(std::make_unique<ccRegistry_Value>(std::move(v.name), v.data, v.type));
    return values;
}
