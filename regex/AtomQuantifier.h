// Quantifiers over one atom: a loop over the atom's inline test, with no
// recursion and no backtracking record per repetition. The greedy form gives
// repetitions back by stepping the position back by the atom's width; the lazy
// form adds one repetition at a time. In the stack-based engine one record
// {start, count} per visit is all that is kept.
#pragma once

#include "regex/AtomNodes.h"
#include "regex/HeteroStack.h"
#include "regex/NodeArena.h"

namespace regex::detail {

// Kept on the stack between advance and backtrack. The start lets a failed visit put the cursor
// back in one assignment. The count is the number of repetitions taken, except after an empty
// repetition, when it is set to the bound that makes backtrack stop.
struct atom_quant_record {
    pos_t start;
    std::uint32_t count;
};

template <class Atom>
class atom_quantifier : public sub_expr {
public:
    atom_quantifier(const Atom* atom, std::uint32_t lower, std::uint32_t upper)
        : m_atom(atom), m_lower(lower), m_upper(upper) {}

    // The atom is held const for matching, but measuring it is a non-const call, hence the cast.
    width_info compute_width(width_context& ctx) override {
        const width_info w = const_cast<Atom*>(m_atom)->compute_width(ctx);
        return {width_product(w.min, m_lower), width_product(w.max, m_upper)};
    }
    // With a lower bound of 0 the atom may be skipped, so its first characters do not limit where
    // a match can start.
    bool peek_first_chars(first_char_info& info) const override {
        return m_lower != 0 && m_atom->peek_first_chars(info);
    }

protected:
    const Atom* m_atom;
    std::uint32_t m_lower;
    std::uint32_t m_upper;
};

template <class Atom>
class max_atom_quantifier final : public atom_quantifier<Atom> {
    using base = atom_quantifier<Atom>;
    using base::m_atom;
    using base::m_lower;
    using base::m_upper;

public:
    using base::base;

    // Runs forward as far as the atom matches, then offers the rest of the chain the end positions
    // from longest to shortest. For a{1,3} on "aaab" the run stops at offset 3 with count 3, and
    // next is tried at 3, 2 and 1. The step is measured on the first repetition only, so later
    // ones must be equally wide.
    bool match_chain(match_state& st, pos_t p) const override {
        std::uint32_t count = 0;
        std::size_t step = 0;
        if (m_upper != 0) {
            pos_t q = p;
            if (m_atom->match_one(st, q)) {
                // An empty repetition can fill any lower bound, and repeating it would make no
                // progress, so the chain is tried just once.
                if (q == p)
                    return call_chain(this->next, st, p);
                step = static_cast<std::size_t>(q - p);
                p = q;
                count = 1;
                // This relies on a failed match_one leaving p unmoved, because p is used right
                // after the loop.
                while (count < m_upper && m_atom->match_one(st, p))
                    ++count;
            }
        }
        if (count < m_lower)
            return false;
        for (;;) {
            if (call_chain(this->next, st, p))
                return true;
            // Tested before the decrement, so count stays at or above m_lower and cannot wrap when
            // the bound is 0.
            if (count == m_lower)
                return false;
            --count;
            p -= step;
        }
    }

    // Makes the same run on st.cursor but leaves giving back to backtrack. A false return restores
    // the cursor and pushes nothing, so a record exists only after a true return.
    bool advance(match_state& st) const override {
        const pos_t start = st.cursor;
        std::uint32_t count = 0;
        if (m_upper != 0 && m_atom->match_one(st, st.cursor)) {
            if (st.cursor == start) {
                // Equal to m_lower, so the first backtrack gives up rather than stepping back over
                // repetitions without width.
                count = m_lower;
            } else {
                count = 1;
                while (count < m_upper && m_atom->match_one(st, st.cursor))
                    ++count;
            }
        }
        if (count < m_lower) {
            st.cursor = start;
            return false;
        }
        st.stack->push(atom_quant_record{start, count});
        st.next = this->next;
        return true;
    }

    // Steps back relative to the cursor, so later nodes must have returned it to where this node
    // left it. The width is asked for again because the record does not hold it.
    bool backtrack(match_state& st) const override {
        atom_quant_record& rec = st.stack->top<atom_quant_record>();
        if (rec.count == m_lower) {
            st.cursor = rec.start;
            st.stack->pop<atom_quant_record>();
            return false;
        }
        --rec.count;
        st.cursor -= m_atom->width_of(st);
        st.next = this->next;
        return true;
    }
};

template <class Atom>
class min_atom_quantifier final : public atom_quantifier<Atom> {
    using base = atom_quantifier<Atom>;
    using base::m_atom;
    using base::m_lower;
    using base::m_upper;

public:
    using base::base;

    // Takes the lower bound first, then adds a repetition only after the chain has failed. For
    // a{1,3}? on "aaa", next is tried at offsets 1, 2 and 3. The atom is probed even when the
    // bound is 0, to detect an empty match; a non-empty result is then dropped and the chain
    // starts at p.
    bool match_chain(match_state& st, pos_t p) const override {
        std::uint32_t count = 0;
        pos_t q = p;
        if (!m_atom->match_one(st, q)) {
            if (m_lower != 0)
                return false;
        } else if (q == p) {
            return call_chain(this->next, st, p);
        } else if (m_lower != 0) {
            p = q;
            count = 1;
            while (count < m_lower) {
                if (!m_atom->match_one(st, p))
                    return false;
                ++count;
            }
        }
        for (;;) {
            if (call_chain(this->next, st, p))
                return true;
            if (count >= m_upper)
                return false;
            ++count;
            if (!m_atom->match_one(st, p))
                return false;
        }
    }

    bool advance(match_state& st) const override {
        const pos_t start = st.cursor;
        std::uint32_t count = 0;
        // Probing a copy keeps the cursor at start when the atom fails or the lower bound is 0.
        pos_t q = start;
        if (!m_atom->match_one(st, q)) {
            if (m_lower != 0)
                return false;
        } else if (q == start) {
            // Equal to m_upper, so backtrack does not ask for another empty repetition.
            count = m_upper;
        } else if (m_lower != 0) {
            st.cursor = q;
            count = 1;
            while (count < m_lower) {
                if (!m_atom->match_one(st, st.cursor)) {
                    st.cursor = start;
                    return false;
                }
                ++count;
            }
        }
        st.stack->push(atom_quant_record{start, count});
        st.next = this->next;
        return true;
    }

    // Extends the match by one atom from the end of the last repetition. At the upper bound, or
    // when the atom fails, the cursor returns to start before the record that holds it is popped.
    bool backtrack(match_state& st) const override {
        atom_quant_record& rec = st.stack->top<atom_quant_record>();
        if (rec.count != m_upper && m_atom->match_one(st, st.cursor)) {
            ++rec.count;
            st.next = this->next;
            return true;
        }
        st.cursor = rec.start;
        st.stack->pop<atom_quant_record>();
        return false;
    }
};

// The downcast passes the concrete atom type on as template argument, so each atom kind gets its
// own matching loop.
template <class Derived>
sub_expr* atom_base<Derived>::make_quantifier(std::uint32_t lower, std::uint32_t upper, bool greedy,
                                               node_arena& arena) {
    const Derived* atom = static_cast<const Derived*>(this);
    if (greedy)
        return arena.make<max_atom_quantifier<Derived>>(atom, lower, upper);
    return arena.make<min_atom_quantifier<Derived>>(atom, lower, upper);
}

} // namespace regex::detail
