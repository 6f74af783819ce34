// SpamWordLists: the white and black word lists of the spam pass, compiled
// once per configuration load, so that a cycle pays only for searching.
// While the pass is off nothing is compiled and nothing held; compiled
// lists that are replaced or dropped give their memory back to the system
// at once (a list of 100,000 entries holds megabytes).
#pragma once

#include <memory>

class FilterMatcher;
class Kavrin_Configuration;

namespace kavrin::spam {

class SpamWordLists {
public:
    SpamWordLists();
    ~SpamWordLists();
    SpamWordLists(const SpamWordLists&) = delete;
    SpamWordLists& operator=(const SpamWordLists&) = delete;

    // Compiles both lists of `config` when Enable_Antispam is set, else
    // drops what it held.
    void Compile(const Kavrin_Configuration& config);
    // Null while nothing is compiled (a list without entries matches nothing).
    [[nodiscard]] const FilterMatcher* Whitelist() const { return m_whitelist.get(); }
    [[nodiscard]] const FilterMatcher* Blacklist() const { return m_blacklist.get(); }

private:
    // Drops both lists.
    void Clear();

    std::unique_ptr<const FilterMatcher> m_whitelist;
    std::unique_ptr<const FilterMatcher> m_blacklist;
};

} // namespace kavrin::spam
