// Quantifiers over a group: the group's own next link points at the
// quantifier's end node, and every pass through the group ends there; the end
// node decides whether to loop into the group again or to go on. The count and
// the start positions of the last two iterations live in the repeated group's
// record (saved per activation), so nested activations keep their own state.
// Two consecutive empty iterations end the loop, whatever the bounds say.
#pragma once

#include "regex/GroupNodes.h"

#include <cstdint>

namespace regex::detail {

class group_quantifier : public sub_expr {
public:
    group_quantifier(match_group_base* group, std::uint32_t lower, std::uint32_t upper, bool greedy);

    bool match_chain(match_state& st, pos_t p) const override;
    bool advance(match_state& st) const override;
    bool backtrack(match_state& st) const override;
    width_info compute_width(width_context& ctx) override;
    bool peek_first_chars(first_char_info& info) const override;

private:
    struct old_quant {
        std::uint32_t iter_count;
        bool iterating;
        pos_t prev_iter_start;
        pos_t iter_start;
    };

    class end_quantifier final : public sub_expr {
    public:
        explicit end_quantifier(const group_quantifier* q) : m_quant(q) {}
        bool match_chain(match_state& st, pos_t p) const override;
        bool advance(match_state& st) const override;
        bool backtrack(match_state& st) const override;
        width_info compute_width(width_context&) override { return {0, 0}; }

    private:
        const group_quantifier* m_quant;
    };

    group_record& record(match_state& st) const { return st.results[m_group->group_number()]; }
    bool iterate(match_state& st, pos_t p) const;

    match_group_base* m_group;
    std::uint32_t m_lower;
    std::uint32_t m_upper;
    bool m_greedy;
    end_quantifier m_end;
};

class max_group_quantifier final : public group_quantifier {
public:
    max_group_quantifier(match_group_base* group, std::uint32_t lower, std::uint32_t upper)
        : group_quantifier(group, lower, upper, true) {}
};

class min_group_quantifier final : public group_quantifier {
public:
    min_group_quantifier(match_group_base* group, std::uint32_t lower, std::uint32_t upper)
        : group_quantifier(group, lower, upper, false) {}
};

} // namespace regex::detail
