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

struct atom_quant_record {
    pos_t start;
    std::uint32_t count;
};

template <class Atom>
class atom_quantifier : public sub_expr {
public:
    atom_quantifier(const Atom* atom, std::uint32_t lower, std::uint32_t upper)
        : atom_(atom), lower_(lower), upper_(upper) {}

    width_info compute_width(width_context& ctx) override {
        const width_info w = const_cast<Atom*>(atom_)->compute_width(ctx);
        return {width_product(w.min, lower_), width_product(w.max, upper_)};
    }
    bool peek_first_chars(first_char_info& info) const override {
        return lower_ != 0 && atom_->peek_first_chars(info);
    }

protected:
    const Atom* atom_;
    std::uint32_t lower_;
    std::uint32_t upper_;
};

template <class Atom>
class max_atom_quantifier final : public atom_quantifier<Atom> {
    using base = atom_quantifier<Atom>;
    using base::atom_;
    using base::lower_;
    using base::upper_;

public:
    using base::base;

    bool match_chain(match_state& st, pos_t p) const override {
        std::uint32_t count = 0;
        std::size_t step = 0;
        if (upper_ != 0) {
            pos_t q = p;
            if (atom_->match_one(st, q)) {
                if (q == p)
                    return call_chain(this->next, st, p);
                step = static_cast<std::size_t>(q - p);
                p = q;
                count = 1;
                while (count < upper_ && atom_->match_one(st, p))
                    ++count;
            }
        }
        if (count < lower_)
            return false;
        for (;;) {
            if (call_chain(this->next, st, p))
                return true;
            if (count == lower_)
                return false;
            --count;
            p -= step;
        }
    }

    bool advance(match_state& st) const override {
        const pos_t start = st.cursor;
        std::uint32_t count = 0;
        if (upper_ != 0 && atom_->match_one(st, st.cursor)) {
            if (st.cursor == start) {
                count = lower_;
            } else {
                count = 1;
                while (count < upper_ && atom_->match_one(st, st.cursor))
                    ++count;
            }
        }
        if (count < lower_) {
            st.cursor = start;
            return false;
        }
        st.stack->push(atom_quant_record{start, count});
        st.next = this->next;
        return true;
    }

    bool backtrack(match_state& st) const override {
        atom_quant_record& rec = st.stack->top<atom_quant_record>();
        if (rec.count == lower_) {
            st.cursor = rec.start;
            st.stack->pop<atom_quant_record>();
            return false;
        }
        --rec.count;
        st.cursor -= atom_->width_of(st);
        st.next = this->next;
        return true;
    }
};

template <class Atom>
class min_atom_quantifier final : public atom_quantifier<Atom> {
    using base = atom_quantifier<Atom>;
    using base::atom_;
    using base::lower_;
    using base::upper_;

public:
    using base::base;

    bool match_chain(match_state& st, pos_t p) const override {
        std::uint32_t count = 0;
        pos_t q = p;
        if (!atom_->match_one(st, q)) {
            if (lower_ != 0)
                return false;
        } else if (q == p) {
            return call_chain(this->next, st, p);
        } else if (lower_ != 0) {
            p = q;
            count = 1;
            while (count < lower_) {
                if (!atom_->match_one(st, p))
                    return false;
                ++count;
            }
        }
        for (;;) {
            if (call_chain(this->next, st, p))
                return true;
            if (count >= upper_)
                return false;
            ++count;
            if (!atom_->match_one(st, p))
                return false;
        }
    }

    bool advance(match_state& st) const override {
        const pos_t start = st.cursor;
        std::uint32_t count = 0;
        pos_t q = start;
        if (!atom_->match_one(st, q)) {
            if (lower_ != 0)
                return false;
        } else if (q == start) {
            count = upper_;
        } else if (lower_ != 0) {
            st.cursor = q;
            count = 1;
            while (count < lower_) {
                if (!atom_->match_one(st, st.cursor)) {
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

    bool backtrack(match_state& st) const override {
        atom_quant_record& rec = st.stack->top<atom_quant_record>();
        if (rec.count != upper_ && atom_->match_one(st, st.cursor)) {
            ++rec.count;
            st.next = this->next;
            return true;
        }
        st.cursor = rec.start;
        st.stack->pop<atom_quant_record>();
        return false;
    }
};

template <class Derived>
sub_expr* atom_base<Derived>::make_quantifier(std::uint32_t lower, std::uint32_t upper, bool greedy,
                                               node_arena& arena) {
    const Derived* atom = static_cast<const Derived*>(this);
    if (greedy)
        return arena.make<max_atom_quantifier<Derived>>(atom, lower, upper);
    return arena.make<min_atom_quantifier<Derived>>(atom, lower, upper);
}

} // namespace regex::detail
