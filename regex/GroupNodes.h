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
    explicit match_group_base(std::int32_t number) : number_(number) {}

    // Building, used by the compiler.
    void add_alternative();
    void hang(sub_expr* node);            // at the tail of the current alternative
    void close_alternative() { hang(end_node()); }
    // Closes the last alternative and gathers the first characters; returns the
    // literal prefix of a single alternative (is_literal false when none).
    first_char_info finish_group();
    std::size_t alternative_count() const { return alternatives_.size(); }
    std::int32_t group_number() const { return number_; }

    width_info compute_width(width_context& ctx) override;
    bool peek_first_chars(first_char_info& info) const override;
    sub_expr* make_quantifier(std::uint32_t lower, std::uint32_t upper, bool greedy, node_arena& arena) override;

    // Matching of the alternatives, shared by every group kind.
    bool match_alternatives(match_state& st, pos_t p) const;
    bool advance_alternatives(match_state& st) const;
    bool next_alternative(match_state& st) const;
    bool rejects(const match_state& st, pos_t p) const {
        return has_first_chars_ && (p == st.end || !first_chars_.test(static_cast<unsigned char>(*p)));
    }
    width_info stored_width() const { return width_; }

protected:
    std::vector<sub_expr*> alternatives_;
    sub_expr* alt_last_ = nullptr;
    std::int32_t number_;
    width_info width_{unbounded, unbounded};
    bool width_done_ = false;
    bool has_first_chars_ = false;
    std::bitset<256> first_chars_;
    first_char_info literal_prefix_;
};

// Capturing or non-capturing group; its end node completes the group record.
class match_group : public match_group_base {
public:
    explicit match_group(std::int32_t number) : match_group_base(number), end_(this) {}

    bool match_chain(match_state& st, pos_t p) const override { return match_alternatives(st, p); }
    bool advance(match_state& st) const override { return advance_alternatives(st); }
    bool backtrack(match_state& st) const override { return next_alternative(st); }
    sub_expr* end_node() override { return &end_; }

private:
    class end_group final : public sub_expr {
    public:
        explicit end_group(match_group* g) : group_(g) {}
        bool match_chain(match_state& st, pos_t p) const override;
        bool advance(match_state& st) const override;
        bool backtrack(match_state& st) const override;
        width_info compute_width(width_context&) override { return {0, 0}; }

    private:
        match_group* group_;
    };
    end_group end_;
};

class independent_group_base;

// (?(N)yes|no) and (?(?=...)yes|no).
class match_conditional final : public match_group {
public:
    match_conditional(std::int32_t number, std::uint32_t visible_group)
        : match_group(number), cond_group_(visible_group) {}
    match_conditional(std::int32_t number, independent_group_base* assertion)
        : match_group(number), assertion_(assertion) {}

    bool match_chain(match_state& st, pos_t p) const override;
    bool advance(match_state& st) const override;
    bool backtrack(match_state& st) const override;
    width_info compute_width(width_context& ctx) override;
    bool peek_first_chars(first_char_info& info) const override;

private:
    const sub_expr* branch(bool holds) const;
    std::uint32_t cond_group_ = 0;
    bool converted_ = false;
    independent_group_base* assertion_ = nullptr;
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
    explicit group_wrapper(const match_group_base* g) : group_(g) {}
    bool advance(match_state& st) const override { return group_->advance_alternatives(st); }
    bool backtrack(match_state& st) const override { return group_->next_alternative(st); }
    width_info compute_width(width_context&) override { return {0, 0}; }

private:
    const match_group_base* group_;
};

} // namespace regex::detail
