// StoredValues: the values of one registry key as the configuration load
// reads them, and what the load finds wrong with them.
//
// The key's values are listed once. A read gives the stored value only when
// it has the type its setting needs: a number is a REG_DWORD, or a binary
// of one to four bytes (the form of the registry classes' small numbers);
// a text is a REG_SZ. A text that holds a plain decimal number reads as that
// number, where before a text "110" read as the number 3158321. A value of
// any other type gives the setting's default, or, where that default would
// delete or redirect mail, the choice that keeps it; each with one finding
// that names the key, the value, its type and what was taken.
// ReportUnknownNames then finds each value that no read asked for and that
// the load does not know otherwise (numbered list items, and the values the
// programs write beside the settings), such as a misspelled name.
//
// Findings are log lines in their visible form (names from the registry
// cannot make a second line) and each appears once; a registry full of
// them gives a bounded number of lines.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class ccRegistry_Key;
class ccRegistry_Value;

namespace kavrin::config {

// Where a load puts its findings: the configuration's RegistryLoadFindings.
class LoadFindings {
public:
    explicit LoadFindings(std::vector<std::string>& lines) : m_lines(lines) {}

    // Adds the line unless it is there already or the bound is reached.
    void Add(std::string line);

private:
    std::vector<std::string>& m_lines;
};

class StoredValues {
public:
    // Lists the values of `key` (which must outlive this object); `path`
    // names the key in findings; without `findings` nothing is reported.
    StoredValues(ccRegistry_Key& key, std::string path, LoadFindings* findings);
    // The same for a key of its own.
    StoredValues(std::unique_ptr<ccRegistry_Key> key, std::string path, LoadFindings* findings);
    ~StoredValues();
    StoredValues(StoredValues&&) noexcept;
    StoredValues& operator=(StoredValues&&) = delete;
    StoredValues(const StoredValues&) = delete;
    StoredValues& operator=(const StoredValues&) = delete;

    // The stored number; the number of a text that holds a plain decimal
    // number (with a finding); the default when it is missing or cannot be
    // read, except for a setting whose default lets mail go, which then
    // takes its safe choice (SafeChoices.h, with a finding).
    [[nodiscard]] std::uint32_t Number(std::string_view name, std::uint32_t defaultNumber);
    // The stored text, or the default when it is missing or not a text.
    [[nodiscard]] std::string Text(std::string_view name, std::string_view defaultText);

    // Values named by a decimal number are list items (those beyond the
    // count are left behind by a longer list): none of them is unknown.
    void KnowNumberedNames() { m_numberedNames = true; }

    // A list's count, bounded by the `stored` entries the list has in the
    // registry (numbered values or subkeys): a list of n entries is saved
    // with n of them, so a count far beyond (a damaged value, a text "110"
    // that reads as 3158321) would only make up entries, at the cost of
    // memory and time. Older programs left counts a little ahead of what
    // they stored, which load as entries with their defaults; so a count up
    // to kCountAheadOfStored beyond is taken as it is, a larger one gives
    // one finding naming the value and is cut to that bound. A count that
    // reads as a negative number counts as none.
    static constexpr std::size_t kCountAheadOfStored = 16;
    [[nodiscard]] std::uint32_t Count(std::string_view name, std::size_t stored);
    // How many of this key's values are named by a decimal number.
    [[nodiscard]] std::size_t NumberedValues() const;
    // How many of this key's subkeys are named by a decimal number.
    [[nodiscard]] std::size_t NumberedSubkeys() const;
    // A value the load leaves alone on purpose.
    void Know(std::string_view name);
    // One finding per value that is neither asked for nor known.
    void ReportUnknownNames();

    // The subkey (created when missing, as every load does), listed with
    // the same findings; nothing when it cannot be opened.
    [[nodiscard]] std::optional<StoredValues> Subkey(std::string_view name);

private:
    struct Entry {
        std::unique_ptr<ccRegistry_Value> value;
        bool known = false;
    };
    // The entry of `name` (marked as asked for), or null when there is none.
    Entry* Find(std::string_view name);
    std::string Where(std::string_view name) const;
    void WrongType(const ccRegistry_Value& value, int expected, const std::string& defaultShown);
    void Report(std::string line);

    std::unique_ptr<ccRegistry_Key> m_owned;
    ccRegistry_Key* m_key;
    std::string m_path;
    LoadFindings* m_findings;
    std::map<std::string, Entry> m_values; // by lower-case name
    bool m_numberedNames = false;
};

} // namespace kavrin::config
