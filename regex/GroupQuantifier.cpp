/*
 * Repeats a group by routing its exit to an end node that decides whether to enter the group again
 * or go on behind the quantifier. Count and iteration starts live in the group's record, so
 * entering the quantifier saves the old values and failure restores them. The recursive engine
 * decides in iterate and keeps old values in locals; the stack-based one decides in the end node's
 * advance and takes the other choice in its backtrack.
 */
#include "regex/GroupQuantifier.h"

#include "regex/HeteroStack.h"

namespace regex::detail {

group_quantifier::group_quantifier(match_group_base* group, std::uint32_t lower, std::uint32_t upper, bool greedy)
    : m_group(group), m_lower(lower), m_upper(upper), m_greedy(greedy), m_end(this) {
    // Makes a finished iteration arrive at m_end; the quantifier's own next is the way out. The
    // group keeps this address, so the quantifier must not move.
    m_group->next = &m_end;
}

width_info group_quantifier::compute_width(width_context& ctx) {
    const width_info w = m_group->compute_width(ctx);
    return {width_product(w.min, m_lower), width_product(w.max, m_upper)};
}

bool group_quantifier::peek_first_chars(first_char_info& info) const {
    return m_lower != 0 && m_group->peek_first_chars(info);
}

// ---- recursive engine ----

bool group_quantifier::match_chain(match_state& st, pos_t p) const {
    // An enclosing loop can enter this quantifier again while an earlier visit is unfinished, so
    // that visit's values are kept here.
    group_record& rec = record(st);
    const std::uint32_t saved_count = rec.iter_count;
    const pos_t saved_prev = rec.prev_iter_start;
    const pos_t saved_start = rec.iter_start;
    rec.prev_iter_start = nullptr;
    rec.iter_start = p;
    rec.iter_count = 0;
    if (iterate(st, p))
        return true;
    group_record& again = record(st);
    again.iter_count = saved_count;
    again.prev_iter_start = saved_prev;
    again.iter_start = saved_start;
    return false;
}

// Greedy enters the group first and leaves when that fails; lazy does the reverse. For greedy
// (ab){1,2} on "ababab", next is tried at offset 4 with count 2, then at 2 with count 1; count 0
// is below the bound and fails.
bool group_quantifier::iterate(match_state& st, pos_t p) const {
    group_record& rec = record(st);
    if (m_greedy) {
        if (rec.iter_count == m_upper)
            return call_chain(next, st, p);
        ++rec.iter_count;
        if (call_chain(m_group, st, p))
            return true;
        if (--record(st).iter_count < m_lower)
            return false;
        return call_chain(next, st, p);
    }
    if (rec.iter_count >= m_lower && call_chain(next, st, p))
        return true;
    if (record(st).iter_count >= m_upper)
        return false;
    ++record(st).iter_count;
    if (call_chain(m_group, st, p))
        return true;
    --record(st).iter_count;
    return false;
}

bool group_quantifier::end_quantifier::match_chain(match_state& st, pos_t q) const {
    group_record& rec = m_quant->record(st);
    const pos_t old = rec.prev_iter_start;
    // The previous iteration also began at q, so two in a row were empty. More would change
    // nothing and could fill any lower bound, so the loop is left whatever the count.
    if (q == old)
        return call_chain(m_quant->next, st, q);
    rec.prev_iter_start = rec.iter_start;
    rec.iter_start = q;
    if (m_quant->iterate(st, q))
        return true;
    group_record& again = m_quant->record(st);
    // Undoes the shift; iter_start must be copied back before prev_iter_start is overwritten.
    again.iter_start = again.prev_iter_start;
    again.prev_iter_start = old;
    return false;
}

// ---- stack-based engine ----

bool group_quantifier::advance(match_state& st) const {
    // Goes to the end node without entering the group, so one piece of code decides both the first
    // iteration and later ones. Its shift then replaces the null iter_start with the cursor.
    group_record& rec = record(st);
    st.stack->push(old_quant{rec.iter_count, rec.iterating, rec.prev_iter_start, rec.iter_start});
    rec.iter_count = 0;
    rec.iterating = true;
    rec.prev_iter_start = nullptr;
    rec.iter_start = nullptr;
    st.next = &m_end;
    return true;
}

bool group_quantifier::backtrack(match_state& st) const {
    const old_quant old = st.stack->pop<old_quant>();
    group_record& rec = record(st);
    rec.iter_count = old.iter_count;
    rec.iterating = old.iterating;
    rec.prev_iter_start = old.prev_iter_start;
    rec.iter_start = old.iter_start;
    return false;
}

namespace {
// Pushes one position per visit to the end node; unshift_starts pops it on the way back.
void shift_starts(match_state& st, group_record& rec) {
    st.stack->push(rec.prev_iter_start);
    rec.prev_iter_start = rec.iter_start;
    rec.iter_start = st.cursor;
}
void unshift_starts(match_state& st, group_record& rec) {
    rec.iter_start = rec.prev_iter_start;
    rec.prev_iter_start = st.stack->pop<pos_t>();
}
} // namespace

bool group_quantifier::end_quantifier::advance(match_state& st) const {
    group_record& rec = m_quant->record(st);
    // Compared before the shift, which overwrites prev_iter_start.
    const bool empty_again = st.cursor == rec.prev_iter_start;
    shift_starts(st, rec);
    if (empty_again) {
        st.next = m_quant->next;
    } else if (m_quant->m_greedy) {
        if (rec.iter_count == m_quant->m_upper) {
            rec.iterating = false;
            st.next = m_quant->next;
        } else {
            // Records the choice for backtrack: true means the group was entered, false that the
            // loop was left.
            rec.iterating = true;
            ++rec.iter_count;
            st.next = m_quant->m_group;
        }
    } else {
        if (rec.iter_count < m_quant->m_lower) {
            ++rec.iter_count;
            st.next = m_quant->m_group;
        } else {
            rec.iterating = false;
            st.next = m_quant->next;
        }
    }
    return true;
}

bool group_quantifier::end_quantifier::backtrack(match_state& st) const {
    group_record& rec = m_quant->record(st);
    // The pushed value is the former prev_iter_start, so this repeats the empty_again test, given
    // that the cursor is back where advance saw it. That path left count and flag alone, so only
    // the starts are undone.
    if (st.cursor == st.stack->top<pos_t>()) {
        unshift_starts(st, rec);
        return false;
    }
    if (m_quant->m_greedy) {
        if (rec.iterating) {
            // The group failed from here, so its count is taken back and the exit is tried if the
            // lower bound still holds.
            --rec.iter_count;
            st.next = m_quant->next;
            if (rec.iter_count >= m_quant->m_lower) {
                rec.iterating = false;
                return true;
            }
            unshift_starts(st, rec);
            return false;
        }
        // The exit failed too. The flag returns to true because the visit before this one had
        // entered the group.
        rec.iterating = true;
        unshift_starts(st, rec);
        return false;
    }
    // The extra iteration failed and the exit was either tried already or barred by the lower
    // bound, so nothing is left.
    if (rec.iterating) {
        --rec.iter_count;
        unshift_starts(st, rec);
        return false;
    }
    // The exit failed, so one more iteration is tried while the upper bound allows. For (ab){1,2}?
    // the exit is tried at count 1, then at 2, and then the visit ends.
    rec.iterating = true;
    if (rec.iter_count < m_quant->m_upper) {
        ++rec.iter_count;
        st.next = m_quant->m_group;
        return true;
    }
    unshift_starts(st, rec);
    return false;
}

} // namespace regex::detail
