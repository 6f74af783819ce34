// Atom nodes: the leaves that consume characters (a character, a literal
// string, a character set, the dot, a back-reference). Each atom is a final
// class with an inline single-match test; atom_base turns that test into the
// node interface of both engines, and the atom quantifiers call it directly on
// the concrete class, so a repeated atom costs no virtual call per character.
#pragma once

#include "regex/Charset.h"
#include "regex/Node.h"

#include <cstdint>

namespace regex::detail {

template <class Derived>
class atom_base : public sub_expr {
public:
    bool match_chain(match_state& st, pos_t p) const override {
        if (!self().match_one(st, p))
            return false;
        return call_chain(next, st, p);
    }
    bool advance(match_state& st) const override {
        st.next = next;
        return self().match_one(st, st.cursor);
    }
    bool backtrack(match_state& st) const override {
        st.cursor -= self().width_of(st);
        return false;
    }
    bool match_single(match_state& st, pos_t& p) const override { return self().match_one(st, p); }
    sub_expr* make_quantifier(std::uint32_t lower, std::uint32_t upper, bool greedy, node_arena& arena) override;

private:
    const Derived& self() const { return static_cast<const Derived&>(*this); }
};

// An atom of exactly one character, which the derived class's inline
// accepts(c) judges; the rest of the single-match test is the same for all.
template <class Derived>
class single_char_atom : public atom_base<Derived> {
public:
    bool match_one(const match_state& st, pos_t& p) const {
        if (p == st.end || !static_cast<const Derived&>(*this).accepts(static_cast<unsigned char>(*p)))
            return false;
        ++p;
        return true;
    }
    std::size_t width_of(const match_state&) const { return 1; }
    width_info compute_width(width_context&) override { return {1, 1}; }
};

class char_node final : public single_char_atom<char_node> {
public:
    explicit char_node(unsigned char c) : m_ch(c) {}
    bool accepts(unsigned char c) const { return c == m_ch; }
    bool peek_first_chars(first_char_info& info) const override;

private:
    unsigned char m_ch;
};

class char_nocase_node final : public single_char_atom<char_nocase_node> {
public:
    char_nocase_node(unsigned char lower, unsigned char upper) : m_lower(lower), m_upper(upper) {}
    bool accepts(unsigned char c) const { return c == m_lower || c == m_upper; }
    bool peek_first_chars(first_char_info& info) const override;

private:
    unsigned char m_lower, m_upper;
};

// A run of a fixed number of characters, each judged in place by the derived
// class's inline accepts_at(i, c).
template <class Derived>
class literal_atom : public atom_base<Derived> {
public:
    explicit literal_atom(std::uint32_t length) : m_length(length) {}
    bool match_one(const match_state& st, pos_t& p) const {
        if (static_cast<std::size_t>(st.end - p) < m_length)
            return false;
        for (std::uint32_t i = 0; i < m_length; ++i)
            if (!static_cast<const Derived&>(*this).accepts_at(i, p[i]))
                return false;
        p += m_length;
        return true;
    }
    std::size_t width_of(const match_state&) const { return m_length; }
    width_info compute_width(width_context&) override { return {m_length, m_length}; }

protected:
    std::uint32_t m_length;
};

// A run of literal characters; the text is a copy in the pattern's arena.
class literal_node final : public literal_atom<literal_node> {
public:
    literal_node(const char* text, std::uint32_t length) : literal_atom(length), m_text(text) {}
    bool accepts_at(std::uint32_t i, char c) const { return c == m_text[i]; }
    bool peek_first_chars(first_char_info& info) const override;

private:
    const char* m_text;
};

// A case-insensitive run: both case forms are kept, so matching never converts.
class literal_nocase_node final : public literal_atom<literal_nocase_node> {
public:
    literal_nocase_node(const char* upper, const char* lower, std::uint32_t length)
        : literal_atom(length), m_upper(upper), m_lower(lower) {}
    bool accepts_at(std::uint32_t i, char c) const { return c == m_upper[i] || c == m_lower[i]; }
    bool peek_first_chars(first_char_info& info) const override;

private:
    const char* m_upper;
    const char* m_lower;
};

// A bracket expression (owned by the arena) or one of the static class sets.
class charset_node final : public single_char_atom<charset_node> {
public:
    explicit charset_node(const basic_charset* set) : m_set(set) {}
    bool accepts(unsigned char c) const { return m_set->contains(c); }

private:
    const basic_charset* m_set;
};

// The dot: any character but a line feed.
class any_node final : public single_char_atom<any_node> {
public:
    bool accepts(unsigned char c) const { return c != '\n'; }
};

// The dot under REGEX_DOT_ALL: any character.
class any_all_node final : public single_char_atom<any_all_node> {
public:
    bool accepts(unsigned char) const { return true; }
};

// \N: the current text of a capturing group. The number given is the visible
// one; the first width computation turns it into the record index.
class backref_node final : public atom_base<backref_node> {
public:
    backref_node(std::uint32_t visible_number, bool nocase) : m_group(visible_number), m_nocase(nocase) {}
    bool match_one(const match_state& st, pos_t& p) const {
        const group_record& g = st.results[m_group];
        if (!g.matched)
            return false;
        const std::size_t n = static_cast<std::size_t>(g.second - g.first);
        if (static_cast<std::size_t>(st.end - p) < n)
            return false;
        if (m_nocase) {
            for (std::size_t i = 0; i < n; ++i)
                if (to_upper(static_cast<unsigned char>(g.first[i])) != to_upper(static_cast<unsigned char>(p[i])))
                    return false;
        } else {
            for (std::size_t i = 0; i < n; ++i)
                if (g.first[i] != p[i])
                    return false;
        }
        p += n;
        return true;
    }
    std::size_t width_of(const match_state& st) const {
        const group_record& g = st.results[m_group];
        return static_cast<std::size_t>(g.second - g.first);
    }
    width_info compute_width(width_context& ctx) override;

private:
    std::uint32_t m_group;
    bool m_nocase;
    bool m_converted = false;
};

// Maps a visible group number to its record index by skipping hidden groups.
std::uint32_t visible_to_internal(std::uint32_t number, const std::vector<std::uint32_t>& hidden);

} // namespace regex::detail
