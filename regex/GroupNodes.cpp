/*
 * Builds groups as lists of node chains, measures them and matches them in two engines. The
 * compiler opens an alternative, hangs nodes on it and closes it; finish_group then closes the
 * last one and derives the first-character filter. The recursive engine keeps old state in local
 * variables around nested calls, while the stack-based one pushes it in advance and pops it in
 * reverse order in backtrack. Both share the group records in st.results, where a start stays
 * reserved until the end node turns it into a capture.
 */
#include "regex/GroupNodes.h"

#include "regex/GroupQuantifier.h"
#include "regex/HeteroStack.h"
#include "regex/LookaroundNodes.h"
#include "regex/NodeArena.h"
#include "regex/AtomNodes.h"

namespace regex::detail {

// Adds up the widths along next. The chain of an alternative stops at the group's end node, whose
// own next stays null, so what follows the group is not counted.
width_info chain_width(sub_expr* n, width_context& ctx) {
    width_info w{0, 0};
    for (; n != nullptr; n = n->next)
        w = w + n->compute_width(ctx);
    return w;
}

// ---- building ----

void match_group_base::add_alternative() {
    m_alternatives.push_back(nullptr);
    // Forgetting the tail makes the next hang store a new head. Otherwise it would link the node
    // behind the end node, which all alternatives of a match_group share.
    m_alt_last = nullptr;
}

// Needs an earlier add_alternative, since back() on an empty vector is undefined.
void match_group_base::hang(sub_expr* node) {
    if (m_alt_last == nullptr)
        m_alternatives.back() = node;
    else
        m_alt_last->next = node;
    m_alt_last = node;
}

// The filter is the union over the alternatives: cat|dog can start with 'c' or 'd'. One
// alternative that cannot name its first characters switches the filter off for the whole group.
// Closing first ensures that even an empty alternative has a node to ask.
first_char_info match_group_base::finish_group() {
    close_alternative();
    first_char_info prefix;
    m_has_first_chars = true;
    m_first_chars.reset();
    for (sub_expr* alt : m_alternatives) {
        first_char_info info;
        if (!alt->peek_first_chars(info)) {
            m_has_first_chars = false;
            break;
        }
        m_first_chars |= info.chars;
        prefix = info;
    }
    // A literal prefix holds for the group only when there is no other alternative to choose.
    if (!m_has_first_chars || m_alternatives.size() != 1)
        prefix = first_char_info{};
    m_literal_prefix = prefix;
    return prefix;
}

// Every alternative is measured, so a back-reference anywhere in the group is
// checked against the groups that exist.
width_info match_group_base::compute_width(width_context& ctx) {
    if (m_width_done)
        return m_width;
    const bool in_table = m_number >= 0 && static_cast<std::size_t>(m_number) < ctx.groups.size();
    // Starting values that any alternative replaces: for a|bcd the result becomes 1 to 3.
    width_info w{unbounded, 0};
    for (sub_expr* alt : m_alternatives) {
        match_group_base* self = nullptr;
        if (in_table) {
            // While its own alternatives are measured, the group's slot is null, so a lookup from
            // inside does not find a group whose width is still unknown. The slot is put back
            // after each alternative.
            self = ctx.groups[m_number];
            ctx.groups[m_number] = nullptr;
        }
        const width_info a = chain_width(alt, ctx);
        if (in_table)
            ctx.groups[m_number] = self;
        w.min = std::min(w.min, a.min);
        w.max = std::max(w.max, a.max);
    }
    m_width = w;
    m_width_done = true;
    return w;
}

bool match_group_base::peek_first_chars(first_char_info& info) const {
    if (!m_has_first_chars)
        return false;
    // Characters are added to what info already holds, so a caller wanting only this group's must
    // pass an empty set.
    info.chars |= m_first_chars;
    if (m_alternatives.size() == 1 && m_literal_prefix.is_literal) {
        info.is_literal = true;
        info.literal_begin = m_literal_prefix.literal_begin;
        info.literal_end = m_literal_prefix.literal_end;
        info.other_case_begin = m_literal_prefix.other_case_begin;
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
    if (m_number < 0) {
        for (const sub_expr* alt : m_alternatives)
            if (call_chain(alt, st, p))
                return true;
        return false;
    }
    // The new start goes to reserved_start, not first, so a back-reference inside the group still
    // sees the previous capture until the end node is reached. The old value returns once all
    // alternatives have failed.
    group_record& rec = st.results[m_number];
    const pos_t saved = rec.reserved_start;
    rec.reserved_start = p;
    for (const sub_expr* alt : m_alternatives)
        if (call_chain(alt, st, p))
            return true;
    st.results[m_number].reserved_start = saved;
    return false;
}

// Pushes the old reserved start, if the group has a number, and then the alternative index on top.
// A rejected position pushes nothing.
bool match_group_base::advance_alternatives(match_state& st) const {
    if (rejects(st, st.cursor))
        return false;
    if (m_number >= 0) {
        group_record& rec = st.results[m_number];
        st.stack->push(rec.reserved_start);
        rec.reserved_start = st.cursor;
    }
    st.stack->push(std::uint32_t{0});
    st.next = m_alternatives[0];
    return true;
}

// Counts up the index in place, and the alternative starts from the cursor as it stands, so the
// failed one must have put it back. With two alternatives, index 1 selects the second and 2 ends
// the group, popping the index before the reserved start beneath it.
bool match_group_base::next_alternative(match_state& st) const {
    std::uint32_t& index = st.stack->top<std::uint32_t>();
    if (++index < m_alternatives.size()) {
        st.next = m_alternatives[index];
        return true;
    }
    st.stack->pop<std::uint32_t>();
    if (m_number >= 0)
        st.results[m_number].reserved_start = st.stack->pop<pos_t>();
    return false;
}

// Completes the capture, then continues at the group's next rather than its own, which is null. If
// the rest fails, the former capture is restored, so an earlier iteration's text becomes visible
// again.
bool match_group::end_group::match_chain(match_state& st, pos_t p) const {
    const std::int32_t g = m_group->group_number();
    if (g < 0)
        return call_chain(m_group->next, st, p);
    group_record& rec = st.results[g];
    const old_backref old{rec.first, rec.second, rec.matched};
    rec.first = rec.reserved_start;
    rec.second = p;
    rec.matched = true;
    if (call_chain(m_group->next, st, p))
        return true;
    group_record& again = st.results[g];
    again.first = old.first;
    again.second = old.second;
    again.matched = old.matched;
    return false;
}

bool match_group::end_group::advance(match_state& st) const {
    const std::int32_t g = m_group->group_number();
    if (g >= 0) {
        group_record& rec = st.results[g];
        st.stack->push(old_backref{rec.first, rec.second, rec.matched});
        rec.first = rec.reserved_start;
        rec.second = st.cursor;
        rec.matched = true;
    }
    st.next = m_group->next;
    return true;
}

// Pops under the same condition that advance pushes, which keeps the stack balanced. There is no
// second way to leave a group, so the result is false.
bool match_group::end_group::backtrack(match_state& st) const {
    const std::int32_t g = m_group->group_number();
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
        return m_alternatives[0];
    if (m_alternatives.size() > 1)
        return m_alternatives[1];
    // Without a "no" branch a failed condition matches empty and goes straight to the node after
    // the group.
    return next;
}

bool match_conditional::match_chain(match_state& st, pos_t p) const {
    if (m_assertion == nullptr) {
        // A group number beyond the existing groups counts as not matched.
        const bool holds = m_cond_group < st.group_count && st.results[m_cond_group].matched;
        return call_chain(branch(holds), st, p);
    }
    // The look-around can set captures of groups nested in it, so these are saved first and
    // restored when the chosen branch fails.
    record_backup saved;
    saved.save(st, m_assertion->first_nested(), m_assertion->nested_count());
    if (call_chain(branch(m_assertion->holds(st, p)), st, p))
        return true;
    saved.restore(st);
    return false;
}

bool match_conditional::advance(match_state& st) const {
    bool holds;
    if (m_assertion == nullptr) {
        holds = m_cond_group < st.group_count && st.results[m_cond_group].matched;
    } else {
        // A look-around must not consume input, so the cursor is put back before the branch
        // starts.
        const pos_t c = st.cursor;
        holds = m_assertion->advance(st);
        st.cursor = c;
    }
    // Lies above anything the assertion pushed, so backtrack pops it first and learns whether
    // there is an assertion to undo. No alternative index is needed: the other branch is not tried
    // after a failure.
    st.stack->push(holds);
    st.next = branch(holds);
    return true;
}

bool match_conditional::backtrack(match_state& st) const {
    const bool holds = st.stack->pop<bool>();
    if (m_assertion != nullptr && holds) {
        const pos_t c = st.cursor;
        m_assertion->undo(st);
        st.cursor = c;
    }
    return false;
}

width_info match_conditional::compute_width(width_context& ctx) {
    if (m_assertion == nullptr) {
        // The flag guards against a second measurement converting a number that is already
        // internal.
        if (!m_converted) {
            m_cond_group = visible_to_internal(m_cond_group, ctx.hidden);
            m_converted = true;
        }
    } else {
        m_assertion->compute_width(ctx);
    }
    const width_info w1 = chain_width(m_alternatives[0], ctx);
    if (m_alternatives.size() > 1) {
        const width_info w2 = chain_width(m_alternatives[1], ctx);
        return {std::min(w1.min, w2.min), std::max(w1.max, w2.max)};
    }
    // With the "no" branch absent the construct may match nothing: (?(1)abc) is 0 to 3 wide,
    // (?(1)abc|d) 1 to 3.
    return {0, w1.max};
}

bool match_conditional::peek_first_chars(first_char_info& info) const {
    // A single branch can be skipped, so its first characters do not restrict the start.
    if (m_alternatives.size() < 2)
        return false;
    return match_group_base::peek_first_chars(info);
}

} // namespace regex::detail
