/*
 * Runs a construct's content, or for recursion the whole pattern, as a separate match and then
 * continues with next outside it. The recursive methods keep the group records they may have to
 * put back in a record_backup on the native frame. The advance methods put them on the shared
 * stack instead, where backtrack or undo must pop them in exactly the reverse order. Changes to
 * the end of the visible text last only while the content runs, so next sees the end that applied
 * before.
 */
#include "regex/LookaroundNodes.h"

#include "regex/HeteroStack.h"
#include "regex/NodeArena.h"
#include "regex/RegexError.h"

#include <algorithm>

namespace regex::detail {

// ---- saving nested records ----

void record_backup::save(const match_state& st, std::uint32_t first, std::uint32_t count) {
    m_first = first;
    m_count = count;
    // Up to four records fit in the object itself, so the vector allocates only for longer runs.
    if (count > std::size(m_inline)) {
        m_heap.resize(count, group_record{});
        m_data = m_heap.data();
    } else {
        m_data = m_inline;
    }
    std::copy_n(st.results + first, count, m_data);
}

void record_backup::restore(match_state& st) const { std::copy_n(m_data, m_count, st.results + m_first); }

// The cursor is pushed last and so comes off first; pop_nested then takes the records from the
// highest index down.
void independent_group_base::push_nested(match_state& st) const {
    for (std::uint32_t i = 0; i < m_nested_count; ++i)
        st.stack->push(st.results[m_first_nested + i]);
    st.stack->push(st.cursor);
}

void independent_group_base::pop_nested(match_state& st) const {
    st.cursor = st.stack->pop<pos_t>();
    for (std::uint32_t i = m_nested_count; i-- > 0;)
        st.results[m_first_nested + i] = st.stack->pop<group_record>();
}

namespace {
// Look-ahead content sees the whole subject, also inside a look-behind.
class end_override {
public:
    end_override(match_state& st, pos_t end) : m_st(st), m_saved(st.end) { st.end = end; }
    // Restoring in a destructor also covers exceptions: after depth_exceeded the driver searches
    // again with the same state and relies on st.end.
    ~end_override() { m_st.end = m_saved; }
    end_override(const end_override&) = delete;
    end_override& operator=(const end_override&) = delete;

private:
    match_state& m_st;
    pos_t m_saved;
};
} // namespace

// ---- atomic group and look-ahead ----

bool independent_group::run_content(match_state& st, pos_t c) const {
    if (m_lookahead) {
        end_override e(st, st.subject_end);
        return match_alternatives(st, c);
    }
    return match_alternatives(st, c);
}

bool independent_group::match_chain(match_state& st, pos_t c) const {
    record_backup saved;
    if (m_nested_count)
        saved.save(st, m_first_nested, m_nested_count);
    const bool r = run_content(st, c);
    if (r == m_expected) {
        // After a content match in a numbered group, matching goes on from the end that end_group
        // recorded; without a number, or after an expected failure, it goes on from c.
        const pos_t p = (r && m_number >= 0) ? st.results[m_number].second : c;
        if (call_chain(next, st, p))
            return true;
    }
    // With r true, either next failed or the content of a negative look-ahead matched; in both
    // cases the captures made by the content must be undone.
    if (m_nested_count && r)
        saved.restore(st);
    return false;
}

bool independent_group::holds(match_state& st, pos_t c) const {
    record_backup saved;
    if (m_nested_count)
        saved.save(st, m_first_nested, m_nested_count);
    const bool r = run_content(st, c);
    // Next is not called here, so records are put back only when a negative test fails because its
    // content matched.
    if (r && !m_expected && m_nested_count)
        saved.restore(st);
    return r == m_expected;
}

bool independent_group::advance(match_state& st) const {
    const group_wrapper wrapper(this);
    // Pushed before the nested run, the saved records lie below that run's stack mark, so they
    // survive when it releases its own entries.
    push_nested(st);
    const pos_t c = st.cursor;
    bool r;
    if (m_lookahead) {
        end_override e(st, st.subject_end);
        r = run_iterative(&wrapper, st, c);
    } else {
        r = run_iterative(&wrapper, st, c);
    }
    if (r == m_expected) {
        // The nested run moved the cursor. A numbered group that matched keeps it at the content's
        // end; otherwise it returns to c.
        if (!r || m_number < 0)
            st.cursor = c;
        st.next = next;
        return true;
    }
    pop_nested(st);
    return false;
}

width_info independent_group::compute_width(width_context& ctx) {
    const width_info w = match_group_base::compute_width(ctx);
    return m_lookahead ? width_info{0, 0} : w;
}

bool independent_group::peek_first_chars(first_char_info& info) const {
    // A look-ahead consumes nothing, so the first character to be consumed is decided by what
    // follows it.
    if (m_lookahead)
        return peek_after(next, info);
    return match_group_base::peek_first_chars(info);
}

sub_expr* independent_group::make_quantifier(std::uint32_t lower, std::uint32_t upper, bool greedy, node_arena& arena) {
    if (m_lookahead)
        throw bad_regexpr("look-ahead assertion cannot be quantified");
    return match_group_base::make_quantifier(lower, upper, greedy, arena);
}

// Returning true without calling next ends the content's chain, which is why a later failure
// cannot re-enter the content. A group with a negative number records nothing.
bool independent_group::end_group::match_chain(match_state& st, pos_t p) const {
    const std::int32_t g = m_group->group_number();
    if (g >= 0) {
        group_record& rec = st.results[g];
        rec.first = rec.reserved_start;
        rec.second = p;
        rec.matched = true;
    }
    return true;
}

bool independent_group::end_group::advance(match_state& st) const {
    match_chain(st, st.cursor);
    // A null next makes the loop in run_iterative finish with success.
    st.next = nullptr;
    return true;
}

// ---- look-behind ----

namespace {
// The content must end exactly at the look-behind's position and may not
// start an empty-match check of its own.
class lookbehind_scope {
public:
    lookbehind_scope(match_state& st, pos_t c)
        : m_st(st), m_end(st.end), m_no_empty(st.no_empty_at_start) {
        // The look-behind's end node compares the position with st.end, so this assignment is what
        // rejects content that stops short of c.
        st.end = c;
        st.no_empty_at_start = false;
    }
    ~lookbehind_scope() {
        m_st.end = m_end;
        m_st.no_empty_at_start = m_no_empty;
    }
    lookbehind_scope(const lookbehind_scope&) = delete;
    lookbehind_scope& operator=(const lookbehind_scope&) = delete;

private:
    match_state& m_st;
    pos_t m_end;
    bool m_no_empty;
};


using start_range = lookbehind_assertion::start_range_t;

// Starts are limited by the text since subject_begin, which also bounds an unlimited maximum
// width. With widths 2 to 4 and c at offset 3, the starts are offsets 0 and 1; with c at offset 1
// there is too little text and enough is false.
start_range start_positions(const match_state& st, pos_t c, width_info w) {
    const std::size_t avail = static_cast<std::size_t>(c - st.subject_begin);
    if (avail < w.min)
        return {false, c, c};
    const std::size_t back = std::min<std::size_t>(w.max, avail);
    return {true, c - back, c - w.min};
}
} // namespace

// A negative look-behind holds only when the content fails at every start
// position; a positive one at the first start position where it matches.
bool lookbehind_assertion::search_recursive(match_state& st, pos_t c) const {
    const start_range r = start_positions(st, c, m_width);
    // With too little text the content cannot match, so a negative look-behind holds and a
    // positive one fails.
    if (!r.enough)
        return !m_expected;
    lookbehind_scope scope(st, c);
    for (pos_t p = r.first; p <= r.last; ++p) {
        if (match_alternatives(st, p))
            return m_expected;
    }
    return !m_expected;
}

bool lookbehind_assertion::match_chain(match_state& st, pos_t c) const {
    const start_range r = start_positions(st, c, m_width);
    if (!r.enough)
        return !m_expected && call_chain(next, st, c);
    record_backup saved;
    if (m_nested_count)
        saved.save(st, m_first_nested, m_nested_count);
    if (!m_expected) {
        bool found;
        {
            lookbehind_scope scope(st, c);
            found = false;
            for (pos_t p = r.first; p <= r.last && !found; ++p)
                found = match_alternatives(st, p);
        }
        if (found) {
            if (m_nested_count)
                saved.restore(st);
            return false;
        }
        return call_chain(next, st, c);
    }
    for (pos_t p = r.first; p <= r.last; ++p) {
        bool found;
        {
            // The scope must close before next is called, or the rest of the pattern would take c
            // for the end of the text.
            lookbehind_scope scope(st, c);
            found = match_alternatives(st, p);
        }
        if (found) {
            // If next fails, later starts are still tried, since they may leave different
            // captures; the records are restored first so that each attempt begins alike.
            if (call_chain(next, st, c))
                return true;
            if (m_nested_count)
                saved.restore(st);
        }
    }
    return false;
}

bool lookbehind_assertion::holds(match_state& st, pos_t c) const {
    record_backup saved;
    if (m_nested_count)
        saved.save(st, m_first_nested, m_nested_count);
    const bool h = search_recursive(st, c);
    if (!m_expected && !h && m_nested_count)
        saved.restore(st);
    return h;
}

// The stack-based form keeps the start position it used, so that backtracking
// into a positive look-behind goes on with the later start positions as the
// recursive form does.
bool lookbehind_assertion::advance(match_state& st) const {
    const pos_t c = st.cursor;
    const start_range r = start_positions(st, c, m_width);
    // A null start tells search_from that no attempt is possible; a negative look-behind then
    // succeeds without running its content.
    return search_from(st, c, r.enough ? r.first : nullptr, r);
}

bool lookbehind_assertion::search_from(match_state& st, pos_t c, pos_t from, const start_range_t& r) const {
    push_nested(st);
    pos_t found_at = nullptr;
    if (r.enough && from != nullptr) {
        const group_wrapper wrapper(this);
        lookbehind_scope scope(st, c);
        for (pos_t p = from; p <= r.last && found_at == nullptr; ++p)
            if (run_iterative(&wrapper, st, p))
                found_at = p;
    }
    if ((found_at != nullptr) == m_expected) {
        // The start position goes above the nested records, and is null for a negative
        // look-behind. It is pushed in both cases, so undo and backtrack can pop it
        // unconditionally.
        st.stack->push(found_at);
        st.cursor = c;
        st.next = next;
        return true;
    }
    pop_nested(st);
    st.cursor = c;
    return false;
}

void lookbehind_assertion::undo(match_state& st) const {
    // The extra start position lies on top of what the base version expects, so it has to be
    // dropped first.
    st.stack->pop<pos_t>();
    pop_nested(st);
}

bool lookbehind_assertion::backtrack(match_state& st) const {
    const pos_t found_at = st.stack->pop<pos_t>();
    pop_nested(st);
    if (!m_expected)
        return false;
    const pos_t c = st.cursor;
    const start_range r = start_positions(st, c, m_width);
    // With starts at offsets 2 to 4 and a match at 3, only 4 is tried now. After a match at the
    // last start the loop runs zero times, and search_from pops what it pushed and fails.
    return search_from(st, c, found_at + 1, r);
}

width_info lookbehind_assertion::compute_width(width_context& ctx) {
    match_group_base::compute_width(ctx);
    // Surrounding nodes see zero width because the cursor returns to c; the start positions are
    // computed from m_width instead.
    return {0, 0};
}

// ---- recursion ----

namespace {
// After an inner match of the whole pattern the captures it made stay, but
// the whole-match record and the bookkeeping of groups and quantifiers in
// progress around the recursion are put back.
void restore_after_inner(match_state& st, const record_backup& saved) {
    st.results[0].first = saved.at(0).first;
    st.results[0].second = saved.at(0).second;
    st.results[0].matched = saved.at(0).matched;
    for (std::uint32_t i = 0; i < st.group_count; ++i) {
        group_record& rec = st.results[i];
        const group_record& old = saved.at(i);
        rec.reserved_start = old.reserved_start;
        rec.iter_count = old.iter_count;
        rec.iterating = old.iterating;
        rec.prev_iter_start = old.prev_iter_start;
        rec.iter_start = old.iter_start;
    }
}
} // namespace

bool match_recurse::match_chain(match_state& st, pos_t c) const {
    // Entering the pattern again at record 0's reserved start, with nothing consumed in between,
    // could repeat without end, so here the recursion counts as an empty match.
    if (c == st.results[0].reserved_start)
        return call_chain(next, st, c);
    record_backup saved;
    saved.save(st, 0, st.group_count);
    if (!call_chain(st.top_node, st, c)) {
        saved.restore(st);
        return false;
    }
    // This must be read before restore_after_inner, which puts the outer whole-match record back
    // over it.
    const pos_t inner_end = st.results[0].second;
    restore_after_inner(st, saved);
    if (call_chain(next, st, inner_end))
        return true;
    saved.restore(st);
    return false;
}

bool match_recurse::advance(match_state& st) const {
    const pos_t c = st.cursor;
    // On success the stack holds this cursor, then the records if the pattern was entered, and on
    // top a flag that tells backtrack whether there are records to pop.
    st.stack->push(c);
    if (c == st.results[0].reserved_start) {
        st.stack->push(false);
        st.next = next;
        return true;
    }
    // Two copies are needed: the native one serves this call, while the one on the stack remains
    // for a later backtrack, when this frame is gone.
    record_backup saved;
    saved.save(st, 0, st.group_count);
    for (std::uint32_t i = 0; i < st.group_count; ++i)
        st.stack->push(st.results[i]);
    if (!run_iterative(st.top_node, st, c)) {
        saved.restore(st);
        // The popped values are discarded because the native copy has already restored the
        // records; this only brings the stack back to its level at entry.
        for (std::uint32_t i = 0; i < st.group_count; ++i)
            st.stack->pop<group_record>();
        st.stack->pop<pos_t>();
        st.cursor = c;
        return false;
    }
    st.cursor = st.results[0].second;
    restore_after_inner(st, saved);
    st.stack->push(true);
    st.next = next;
    return true;
}

bool match_recurse::backtrack(match_state& st) const {
    if (st.stack->pop<bool>()) {
        // Records were pushed in rising order, so they come off from the last index down. The
        // false result afterwards means the inner match is not retried in another way.
        for (std::uint32_t i = st.group_count; i-- > 0;)
            st.results[i] = st.stack->pop<group_record>();
    }
    st.cursor = st.stack->pop<pos_t>();
    return false;
}

sub_expr* match_recurse::make_quantifier(std::uint32_t, std::uint32_t, bool, node_arena&) {
    throw bad_regexpr("recursion sub-expression cannot be quantified");
}

} // namespace regex::detail
