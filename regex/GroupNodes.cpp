#include "regex/GroupNodes.h"

#include "regex/GroupQuantifier.h"
#include "regex/HeteroStack.h"
#include "regex/LookaroundNodes.h"
#include "regex/NodeArena.h"
#include "regex/AtomNodes.h"

namespace regex::detail {

width_info chain_width(sub_expr* n, width_context& ctx) {
    width_info w{0, 0};
    for (; n != nullptr; n = n->next)
        w = w + n->compute_width(ctx);
    return w;
}

// ---- building ----

void match_group_base::add_alternative() {
    alternatives_.push_back(nullptr);
    alt_last_ = nullptr;
}

void match_group_base::hang(sub_expr* node) {
    if (alt_last_ == nullptr)
        alternatives_.back() = node;
    else
        alt_last_->next = node;
    alt_last_ = node;
}

first_char_info match_group_base::finish_group() {
    close_alternative();
    first_char_info prefix;
    has_first_chars_ = true;
    first_chars_.reset();
    for (sub_expr* alt : alternatives_) {
        first_char_info info;
        if (!alt->peek_first_chars(info)) {
            has_first_chars_ = false;
            break;
        }
        first_chars_ |= info.chars;
        prefix = info;
    }
    if (!has_first_chars_ || alternatives_.size() != 1)
        prefix = first_char_info{};
    literal_prefix_ = prefix;
    return prefix;
}

// Every alternative is measured, so a back-reference anywhere in the group is
// checked against the groups that exist.
width_info match_group_base::compute_width(width_context& ctx) {
    if (width_done_)
        return width_;
    const bool in_table = number_ >= 0 && static_cast<std::size_t>(number_) < ctx.groups.size();
    width_info w{unbounded, 0};
    for (sub_expr* alt : alternatives_) {
        match_group_base* self = nullptr;
        if (in_table) {
            self = ctx.groups[number_];
            ctx.groups[number_] = nullptr;
        }
        const width_info a = chain_width(alt, ctx);
        if (in_table)
            ctx.groups[number_] = self;
        w.min = std::min(w.min, a.min);
        w.max = std::max(w.max, a.max);
    }
    width_ = w;
    width_done_ = true;
    return w;
}

bool match_group_base::peek_first_chars(first_char_info& info) const {
    if (!has_first_chars_)
        return false;
    info.chars |= first_chars_;
    if (alternatives_.size() == 1 && literal_prefix_.is_literal) {
        info.is_literal = true;
        info.literal_begin = literal_prefix_.literal_begin;
        info.literal_end = literal_prefix_.literal_end;
        info.other_case_begin = literal_prefix_.other_case_begin;
    } else {
        info.is_literal = false;
    }
    return true;
}

sub_expr* match_group_base::make_quantifier(std::uint32_t lower, std::uint32_t upper, bool greedy, node_arena& arena) {
    if (greedy)
        return arena.make<max_group_quantifier>(this, lower, upper);
    return arena.make<min_group_quantifier>(this, lower, upper);
}

// ---- matching ----

bool match_group_base::match_alternatives(match_state& st, pos_t p) const {
    if (rejects(st, p))
        return false;
    if (number_ < 0) {
        for (const sub_expr* alt : alternatives_)
            if (call_chain(alt, st, p))
                return true;
        return false;
    }
    group_record& rec = st.results[number_];
    const pos_t saved = rec.reserved_start;
    rec.reserved_start = p;
    for (const sub_expr* alt : alternatives_)
        if (call_chain(alt, st, p))
            return true;
    st.results[number_].reserved_start = saved;
    return false;
}

bool match_group_base::advance_alternatives(match_state& st) const {
    if (rejects(st, st.cursor))
        return false;
    if (number_ >= 0) {
        group_record& rec = st.results[number_];
        st.stack->push(rec.reserved_start);
        rec.reserved_start = st.cursor;
    }
    st.stack->push(std::uint32_t{0});
    st.next = alternatives_[0];
    return true;
}

bool match_group_base::next_alternative(match_state& st) const {
    std::uint32_t& index = st.stack->top<std::uint32_t>();
    if (++index < alternatives_.size()) {
        st.next = alternatives_[index];
        return true;
    }
    st.stack->pop<std::uint32_t>();
    if (number_ >= 0)
        st.results[number_].reserved_start = st.stack->pop<pos_t>();
    return false;
}

bool match_group::end_group::match_chain(match_state& st, pos_t p) const {
    const std::int32_t g = group_->group_number();
    if (g < 0)
        return call_chain(group_->next, st, p);
    group_record& rec = st.results[g];
    const old_backref old{rec.first, rec.second, rec.matched};
    rec.first = rec.reserved_start;
    rec.second = p;
    rec.matched = true;
    if (call_chain(group_->next, st, p))
        return true;
    group_record& again = st.results[g];
    again.first = old.first;
    again.second = old.second;
    again.matched = old.matched;
    return false;
}

bool match_group::end_group::advance(match_state& st) const {
    const std::int32_t g = group_->group_number();
    if (g >= 0) {
        group_record& rec = st.results[g];
        st.stack->push(old_backref{rec.first, rec.second, rec.matched});
        rec.first = rec.reserved_start;
        rec.second = st.cursor;
        rec.matched = true;
    }
    st.next = group_->next;
    return true;
}

bool match_group::end_group::backtrack(match_state& st) const {
    const std::int32_t g = group_->group_number();
    if (g >= 0) {
        const old_backref old = st.stack->pop<old_backref>();
        group_record& rec = st.results[g];
        rec.first = old.first;
        rec.second = old.second;
        rec.matched = old.matched;
    }
    return false;
}

// ---- conditionals ----

const sub_expr* match_conditional::branch(bool holds) const {
    if (holds)
        return alternatives_[0];
    if (alternatives_.size() > 1)
        return alternatives_[1];
    return next;
}

bool match_conditional::match_chain(match_state& st, pos_t p) const {
    if (assertion_ == nullptr) {
        const bool holds = cond_group_ < st.group_count && st.results[cond_group_].matched;
        return call_chain(branch(holds), st, p);
    }
    record_backup saved;
    saved.save(st, assertion_->first_nested(), assertion_->nested_count());
    if (call_chain(branch(assertion_->holds(st, p)), st, p))
        return true;
    saved.restore(st);
    return false;
}

bool match_conditional::advance(match_state& st) const {
    bool holds;
    if (assertion_ == nullptr) {
        holds = cond_group_ < st.group_count && st.results[cond_group_].matched;
    } else {
        const pos_t c = st.cursor;
        holds = assertion_->advance(st);
        st.cursor = c;
    }
    st.stack->push(holds);
    st.next = branch(holds);
    return true;
}

bool match_conditional::backtrack(match_state& st) const {
    const bool holds = st.stack->pop<bool>();
    if (assertion_ != nullptr && holds) {
        const pos_t c = st.cursor;
        assertion_->undo(st);
        st.cursor = c;
    }
    return false;
}

width_info match_conditional::compute_width(width_context& ctx) {
    if (assertion_ == nullptr) {
        if (!converted_) {
            cond_group_ = visible_to_internal(cond_group_, ctx.hidden);
            converted_ = true;
        }
    } else {
        assertion_->compute_width(ctx);
    }
    const width_info w1 = chain_width(alternatives_[0], ctx);
    if (alternatives_.size() > 1) {
        const width_info w2 = chain_width(alternatives_[1], ctx);
        return {std::min(w1.min, w2.min), std::max(w1.max, w2.max)};
    }
    return {0, w1.max};
}

bool match_conditional::peek_first_chars(first_char_info& info) const {
    if (alternatives_.size() < 2)
        return false;
    return match_group_base::peek_first_chars(info);
}

} // namespace regex::detail
