/*
 * Builds the bytes of a registry value from text, numbers or raw data, and turns them back. The
 * constructors fix the type, the bytes and the length to store; GetString and GetDWORD later
 * interpret the bytes held. The length may be smaller than the number of bytes held but must not
 * exceed it, since GetStoredData takes that many from the front.
 */
#include "core/registry/ccRegistry_Value.h"

#include <algorithm>

namespace {
std::vector<std::uint8_t> LittleEndian(std::uint32_t number, std::size_t bytes)
{
    std::vector<std::uint8_t> out(bytes);
    // Lowest byte first, whatever the machine's own order: 300 in 4 bytes becomes 44, 1, 0, 0.
    for (std::size_t i = 0; i < bytes; ++i)
        out[i] = static_cast<std::uint8_t>(number >> (8 * i));
    return out;
}
} // namespace

ccRegistry_Value::ccRegistry_Value(std::string name) : m_strName(std::move(name)) {}

ccRegistry_Value::ccRegistry_Value(std::string name, std::span<const std::uint8_t> bytes, std::uint32_t type)
    : m_strName(std::move(name)), m_Data(bytes.begin(), bytes.end()), m_nType(type)
{
    if (type == REG_SZ)
        m_Data.push_back(0);
    // Taken after the zero is appended, so the zero counts: "ab" read as 2 bytes is held and
    // stored as 3.
    m_nLength = static_cast<std::uint32_t>(m_Data.size());
}

// The bytes are copied, so the caller's buffer need not outlive the value.
ccRegistry_Value::ccRegistry_Value(std::string name, std::span<const std::uint8_t> bytes)
    : m_strName(std::move(name)), m_Data(bytes.begin(), bytes.end()),
      m_nLength(static_cast<std::uint32_t>(bytes.size())), m_nType(REG_BINARY)
{
}

// The byte count given to LittleEndian and the length must agree, here and in the two shorter
// forms below.
ccRegistry_Value::ccRegistry_Value(std::string name, std::uint32_t number)
    : m_strName(std::move(name)), m_Data(LittleEndian(number, 4)), m_nLength(4), m_nType(REG_DWORD)
{
}

ccRegistry_Value::ccRegistry_Value(std::string name, std::uint16_t number)
    : m_strName(std::move(name)), m_Data(LittleEndian(number, 2)), m_nLength(2), m_nType(REG_BINARY)
{
}

ccRegistry_Value::ccRegistry_Value(std::string name, std::uint8_t number)
    : m_strName(std::move(name)), m_Data(LittleEndian(number, 1)), m_nLength(1), m_nType(REG_BINARY)
{
}

ccRegistry_Value::ccRegistry_Value(std::string name, std::string_view text)
    : m_strName(std::move(name)), m_Data(text.begin(), text.end()),
      m_nLength(static_cast<std::uint32_t>(text.size())), m_nType(REG_SZ)
{
    // Appended after the length was set, so "ab" holds 3 bytes but stores 2.
    m_Data.push_back(0);
}

std::optional<std::string> ccRegistry_Value::GetString() const
{
    if (m_nType != REG_SZ)
        return std::nullopt;
    // Stops at the first zero, so one or several terminators read the same. Without any zero the
    // whole data is the text.
    const auto end = std::find(m_Data.begin(), m_Data.end(), std::uint8_t{0});
    return std::string(m_Data.begin(), end);
}

std::uint32_t ccRegistry_Value::GetDWORD() const
{
    std::uint32_t number = 0;
    const std::size_t n = std::min<std::size_t>(m_Data.size(), 4);
    // Reverses LittleEndian: bytes 44 and 1 give 44 + 256 = 300. No bytes give 0.
    for (std::size_t i = 0; i < n; ++i)
        number |= static_cast<std::uint32_t>(m_Data[i]) << (8 * i);
    return number;
}
