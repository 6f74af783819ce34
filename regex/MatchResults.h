// Results of a match: one record per capturing group (index 0 the whole
// match), each the offsets of the group's text from the start of the subject
// the match ran on and whether the group took part. basic_subst_results adds
// the private copy of the subject that a substitution matches on, so its
// records stay readable after the caller's string has been changed. Offsets,
// not pointers, are kept, so copying or moving a results object is safe.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace regex {

class basic_rpattern;

struct backref_tag {
    std::size_t first = 0;
    std::size_t second = 0;
    bool matched = false;
    std::size_t length() const { return second - first; }
};

class basic_match_results {
public:
    virtual ~basic_match_results() = default;

    std::size_t cbackrefs() const { return m_groups.size(); }
    // Throws std::out_of_range for an index beyond the records.
    const backref_tag& backref(std::size_t i) const { return m_groups.at(i); }
    std::size_t group_length(std::size_t i) const { return m_groups.at(i).length(); }
    std::size_t rstart(std::size_t i = 0) const { return m_groups.at(i).first; }
    std::size_t rlength(std::size_t i = 0) const { return m_groups.at(i).length(); }
    const std::vector<backref_tag>& all_backrefs() const { return m_groups; }

    bool matched() const { return !m_groups.empty() && m_groups[0].matched; }
    // True when the last search ended because it used up its step budget.
    bool aborted() const { return m_aborted; }

    // The subject the records refer to.
    virtual std::string_view subject() const { return m_subject; }
    // Text of group i, empty when it did not take part.
    std::string_view backref_str(std::size_t i) const {
        const backref_tag& g = backref(i);
        if (!g.matched)
            return {};
        return subject().substr(g.first, g.length());
    }

protected:
    friend class basic_rpattern;
    std::vector<backref_tag> m_groups;
    std::string_view m_subject;
    bool m_aborted = false;
};

class basic_subst_results : public basic_match_results {
public:
    std::string_view subject() const override {
        return m_uses_backup ? std::string_view(m_backup) : std::string_view();
    }
    // The private copy of the subject, when the substitution made one.
    const std::string& backup() const { return m_backup; }

private:
    friend class basic_rpattern;
    std::string m_backup;
    bool m_uses_backup = true;
};

} // namespace regex
