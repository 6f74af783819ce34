// Group nodes: every parenthesised construct and the pattern as a whole is an
// ordered list of alternatives, each a chain ending at the group's own end
// node. match_group captures (or, with a hidden number, only groups);
// match_conditional picks a branch by a group's state or a look-around;
// end_of_pattern closes the pattern and applies the empty-match rule of a
// global search. A group rejects a position whose character cannot start it.
#pragma once

#include "regex/Node.h"

#include <bitset>
#include <cstdint>
#include <vector>

namespace regex::detail {

class match_group_base : public sub_expr {
public:
    explicit match_group_base(std::int32_t number) : m_number(number) {}

    // Building, used by the compiler.
    void add_alternative();
    void hang(sub_expr* node);            // at the tail of the current alternative
    void close_alternative() { hang(end_node()); }
    // Closes the last alternative and gathers the first characters; returns the
    // literal prefix of a single alternative (is_literal false when none).
    first_char_info finish_group();
    std::size_t alternative_count() const { return m_alternatives.size(); }
    std::int32_t group_number() const { return m_number; }

    width_info compute_width(width_context& ctx) override;
    bool peek_first_chars(first_char_info& info) const override;
    sub_expr* make_quantifier(std::uint32_t lower, std::uint32_t upper, bool greedy, node_arena& arena) override;

    // Matching of the alternatives, shared by every group kind.
    bool match_alternatives(match_state& st, pos_t p) const;
    bool advance_alternatives(match_state& st) const;
    bool next_alternative(match_state& st) const;
    bool rejects(const match_state& st, pos_t p) const {
        return m_has_first_chars && (p == st.end || !m_first_chars.test(static_cast<unsigned char>(*p)));
    }
    width_info stored_width() const { return m_width; }

protected:
    std::vector<sub_expr*> m_alternatives;
    sub_expr* m_alt_last = nullptr;
    std::int32_t m_number;
    width_info m_width{unbounded, unbounded};
    bool m_width_done = false;
    bool m_has_first_chars = false;
    std::bitset<256> m_first_chars;
    first_char_info m_literal_prefix;
};

// Capturing or non-capturing group; its end node completes the group record.
class match_group : public match_group_base {
public:
    explicit match_group(std::int32_t number) : match_group_base(number), m_end(this) {}

    bool match_chain(match_state& st, pos_t p) const override { return match_alternatives(st, p); }
    bool advance(match_state& st) const override { return advance_alternatives(st); }
    bool backtrack(match_state& st) const override { return next_alternative(st); }
    sub_expr* end_node() override { return &m_end; }

private:
    class end_group final : public sub_expr {
    public:
        explicit end_group(match_group* g) : m_group(g) {}
        bool match_chain(match_state& st, pos_t p) const override;
        bool advance(match_state& st) const override;
        bool backtrack(match_state& st) const override;
        width_info compute_width(width_context&) override { return {0, 0}; }

    private:
        match_group* m_group;
    };
    end_group m_end;
};

class independent_group_base;

// (?(N)yes|no) and (?(?=...)yes|no).
class match_conditional final : public match_group {
public:
    match_conditional(std::int32_t number, std::uint32_t visible_group)
        : match_group(number), m_cond_group(visible_group) {}
    match_conditional(std::int32_t number, independent_group_base* assertion)
        : match_group(number), m_assertion(assertion) {}

    bool match_chain(match_state& st, pos_t p) const override;
    bool advance(match_state& st) const override;
    bool backtrack(match_state& st) const override;
    width_info compute_width(width_context& ctx) override;
    bool peek_first_chars(first_char_info& info) const override;

private:
    const sub_expr* branch(bool holds) const;
    std::uint32_t m_cond_group = 0;
    bool m_converted = false;
    independent_group_base* m_assertion = nullptr;
};

class end_of_pattern final : public sub_expr {
public:
    bool match_chain(match_state& st, pos_t p) const override {
        return !(st.no_empty_at_start && p == st.search_start);
    }
    bool advance(match_state& st) const override {
        st.next = nullptr;
        return !(st.no_empty_at_start && st.cursor == st.search_start);
    }
    width_info compute_width(width_context&) override { return {0, 0}; }
};

// Start node of a nested stack-based run over a group's alternatives.
class group_wrapper final : public sub_expr {
public:
    explicit group_wrapper(const match_group_base* g) : m_group(g) {}
    bool advance(match_state& st) const override { return m_group->advance_alternatives(st); }
    bool backtrack(match_state& st) const override { return m_group->next_alternative(st); }
    width_info compute_width(width_context&) override { return {0, 0}; }

private:
    const match_group_base* m_group;
};

} // namespace regex::detail
