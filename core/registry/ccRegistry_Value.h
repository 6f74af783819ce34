// ccRegistry_Value: one registry value held in memory: its name, its type and
// its raw bytes, plus the number of bytes that a write stores.
//
// A text value is stored without its terminating zero; a text value read
// back gets a zero appended (so a text that another program stored with its
// terminator reads the same). Numbers are stored little-endian.
#pragma once

#include "platform/registry/RegistryTypes.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

class ccRegistry_Value {
public:
    // A value without type or data.
    explicit ccRegistry_Value(std::string name);
    // A value as read from the registry: a REG_SZ gets a zero byte appended
    // (and stores it too if written back); any other type keeps its bytes.
    ccRegistry_Value(std::string name, std::span<const std::uint8_t> bytes, std::uint32_t type);
    // REG_BINARY with a copy of the bytes.
    ccRegistry_Value(std::string name, std::span<const std::uint8_t> bytes);
    // REG_DWORD, 4 bytes.
    ccRegistry_Value(std::string name, std::uint32_t number);
    // REG_BINARY of 2 bytes and of 1 byte.
    ccRegistry_Value(std::string name, std::uint16_t number);
    ccRegistry_Value(std::string name, std::uint8_t number);
    // Any other integer (int, long, bool, ...) is a REG_DWORD of its low 32 bits.
    template <typename T>
        requires std::is_integral_v<T>
    ccRegistry_Value(std::string name, T number)
        : ccRegistry_Value(std::move(name), static_cast<std::uint32_t>(number))
    {
    }
    // REG_SZ: the text, stored without its terminator.
    ccRegistry_Value(std::string name, std::string_view text);
    ccRegistry_Value(std::string name, const char* text) : ccRegistry_Value(std::move(name), std::string_view(text ? text : "")) {}
    ccRegistry_Value(std::string name, const std::string& text) : ccRegistry_Value(std::move(name), std::string_view(text)) {}

    virtual ~ccRegistry_Value() = default;
    ccRegistry_Value(const ccRegistry_Value&) = default;
    ccRegistry_Value& operator=(const ccRegistry_Value&) = default;

    const std::string& GetName() const { return m_strName; }
    std::uint32_t GetType() const { return m_nType; }
    // The bytes held; for a REG_SZ read back, including the added zero.
    std::span<const std::uint8_t> GetData() const { return m_Data; }
    // The bytes that a write stores (a prefix of GetData()).
    std::span<const std::uint8_t> GetStoredData() const { return std::span(m_Data).first(m_nLength); }
    std::uint32_t GetLength() const { return m_nLength; }

    // The text up to its first zero byte for a REG_SZ; nothing for other types.
    std::optional<std::string> GetString() const;
    // The first four bytes, little-endian. Fewer bytes are zero-extended; the
    // data is never read past its end.
    std::uint32_t GetDWORD() const;

private:
    std::string m_strName;
    std::vector<std::uint8_t> m_Data;
    std::uint32_t m_nLength = 0;
    std::uint32_t m_nType = REG_NONE;
};
