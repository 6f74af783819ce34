// Constructs whose content runs as a match of its own and is then fixed:
// atomic groups (?>...), look-ahead (?=...) (?!...), look-behind (?<=...)
// (?<!...) and recursion of the whole pattern (?R). Backtracking into them
// never finds a second way through their content; it only undoes what they
// changed. Look-arounds consume nothing and can serve as a conditional's test.
#pragma once

#include "regex/GroupNodes.h"

#include <cstdint>
#include <vector>

namespace regex::detail {

// Copy of a run of group records, kept on the native frame.
class record_backup {
public:
    void save(const match_state& st, std::uint32_t first, std::uint32_t count);
    void restore(match_state& st) const;
    const group_record& at(std::uint32_t i) const { return m_data[i]; }

private:
    group_record m_inline[4];
    std::vector<group_record> m_heap;
    group_record* m_data = m_inline;
    std::uint32_t m_first = 0;
    std::uint32_t m_count = 0;
};

class independent_group_base : public match_group_base {
public:
    independent_group_base(std::int32_t number, bool expected) : match_group_base(number), m_expected(expected) {}

    void record_group_range(std::uint32_t first, std::uint32_t count) override {
        m_first_nested = first;
        m_nested_count = count;
    }
    // Recursive engine: does the condition hold at c? Runs only the content;
    // records stay as the content left them when it matched and that is expected.
    virtual bool holds(match_state& st, pos_t c) const = 0;
    // Stack-based engine: removes what a successful advance left on the stack,
    // without looking for another way (a conditional's test is final).
    virtual void undo(match_state& st) const { pop_nested(st); }

    std::uint32_t first_nested() const { return m_first_nested; }
    std::uint32_t nested_count() const { return m_nested_count; }

protected:
    void push_nested(match_state& st) const;
    void pop_nested(match_state& st) const;
    bool backtrack(match_state& st) const override {
        pop_nested(st);
        return false;
    }

    bool m_expected;
    std::uint32_t m_first_nested = 0;
    std::uint32_t m_nested_count = 0;
};

// (?>...) and, with no number and a test of the real subject end, look-ahead.
class independent_group : public independent_group_base {
public:
    independent_group(std::int32_t number, bool expected, bool lookahead)
        : independent_group_base(number, expected), m_lookahead(lookahead), m_end(this) {}

    bool match_chain(match_state& st, pos_t p) const override;
    bool advance(match_state& st) const override;
    bool holds(match_state& st, pos_t c) const override;
    bool is_zero_width() const override { return m_lookahead; }
    width_info compute_width(width_context& ctx) override;
    bool peek_first_chars(first_char_info& info) const override;
    sub_expr* make_quantifier(std::uint32_t lower, std::uint32_t upper, bool greedy, node_arena& arena) override;
    sub_expr* end_node() override { return &m_end; }

private:
    bool run_content(match_state& st, pos_t c) const;

    class end_group final : public sub_expr {
    public:
        explicit end_group(independent_group* g) : m_group(g) {}
        bool match_chain(match_state& st, pos_t p) const override;
        bool advance(match_state& st) const override;
        width_info compute_width(width_context&) override { return {0, 0}; }

    private:
        independent_group* m_group;
    };
    bool m_lookahead;
    end_group m_end;
};

class lookbehind_assertion final : public independent_group_base {
public:
    struct start_range_t {
        bool enough;
        pos_t first;
        pos_t last;
    };

    explicit lookbehind_assertion(bool expected) : independent_group_base(-1, expected) {}

    bool match_chain(match_state& st, pos_t p) const override;
    bool advance(match_state& st) const override;
    bool backtrack(match_state& st) const override;
    bool holds(match_state& st, pos_t c) const override;
    void undo(match_state& st) const override;
    bool is_zero_width() const override { return true; }
    width_info compute_width(width_context& ctx) override;
    bool peek_first_chars(first_char_info& info) const override { return peek_after(next, info); }
    sub_expr* end_node() override { return &m_end; }

private:
    // Searches the start positions; true when the look-behind's condition holds.
    bool search_recursive(match_state& st, pos_t c) const;
    bool search_from(match_state& st, pos_t c, pos_t from, const start_range_t& r) const;

    class end_group final : public sub_expr {
    public:
        bool match_chain(match_state& st, pos_t p) const override { return p == st.end; }
        bool advance(match_state& st) const override {
            st.next = nullptr;
            return st.cursor == st.end;
        }
        width_info compute_width(width_context&) override { return {0, 0}; }
    };
    end_group m_end;
};

class match_recurse final : public sub_expr {
public:
    bool match_chain(match_state& st, pos_t p) const override;
    bool advance(match_state& st) const override;
    bool backtrack(match_state& st) const override;
    width_info compute_width(width_context&) override { return {0, unbounded}; }
    sub_expr* make_quantifier(std::uint32_t lower, std::uint32_t upper, bool greedy, node_arena& arena) override;
};

} // namespace regex::detail
