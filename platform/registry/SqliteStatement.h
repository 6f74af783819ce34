// A thin RAII use of one prepared SQLite statement: binds parameters, steps,
// reads columns, and resets the statement (keeping it prepared for the next
// use) when the use ends. The statement itself is owned by the cache of
// RegistryDatabase; this object only borrows it.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kavrin::registry_detail {

class StatementUse {
public:
    explicit StatementUse(sqlite3_stmt* stmt) : m_stmt(stmt) {}
    ~StatementUse()
    {
        if (m_stmt) {
            sqlite3_reset(m_stmt);
            sqlite3_clear_bindings(m_stmt);
        }
    }
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;

    bool valid() const { return m_stmt != nullptr; }

    void Bind(int index, std::int64_t value) { sqlite3_bind_int64(m_stmt, index, value); }
    void Bind(int index, std::string_view text)
    {
        // A non-null pointer even for an empty text: a null one would bind NULL.
        sqlite3_bind_text(m_stmt, index, text.empty() ? "" : text.data(),
                          static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    void BindBlob(int index, std::span<const std::uint8_t> bytes)
    {
        static const std::uint8_t kNone = 0;
        sqlite3_bind_blob(m_stmt, index, bytes.empty() ? &kNone : bytes.data(),
                          static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    }

    // SQLITE_ROW, SQLITE_DONE or an error code.
    [[nodiscard]] int Step() { return sqlite3_step(m_stmt); }

    std::int64_t Int(int column) const { return sqlite3_column_int64(m_stmt, column); }
    std::string Text(int column) const
    {
        const auto* p = sqlite3_column_text(m_stmt, column);
        const int n = sqlite3_column_bytes(m_stmt, column);
        return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n)) : std::string();
    }
    std::vector<std::uint8_t> Blob(int column) const
    {
        const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(m_stmt, column));
        const int n = sqlite3_column_bytes(m_stmt, column);
        return p ? std::vector<std::uint8_t>(p, p + n) : std::vector<std::uint8_t>();
    }

private:
    sqlite3_stmt* m_stmt;
};

} // namespace kavrin::registry_detail
