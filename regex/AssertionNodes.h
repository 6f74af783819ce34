// Assertion nodes: anchors (^ $ \A \Z \z) and word boundaries (\b \B). They
// test the position without consuming anything and are never quantified.
// They look at the real end of the subject even inside a look-behind, and
// never at anything before the start position given to the matching call.
#pragma once

#include "regex/Charset.h"
#include "regex/Node.h"

namespace regex::detail {

enum class anchor_kind {
    bos,  // \A, ^ without multi-line
    bol,  // ^ with multi-line
    eol,  // $ with multi-line
    eos,  // \z
    peos, // \Z, $ without multi-line
};

class assertion_base : public sub_expr {
public:
    bool match_chain(match_state& st, pos_t p) const override {
        return test(st, p) && call_chain(next, st, p);
    }
    bool advance(match_state& st) const override {
        st.next = next;
        return test(st, st.cursor);
    }
    bool match_single(match_state& st, pos_t& p) const override { return test(st, p); }
    bool is_zero_width() const override { return true; }
    width_info compute_width(width_context&) override { return {0, 0}; }
    bool peek_first_chars(first_char_info& info) const override { return peek_after(next, info); }
    virtual bool test(const match_state& st, pos_t p) const = 0;
};

class anchor_node final : public assertion_base {
public:
    explicit anchor_node(anchor_kind kind) : m_kind(kind) {}
    bool test(const match_state& st, pos_t p) const override {
        switch (m_kind) {
        case anchor_kind::bos:
            return p == st.subject_begin;
        case anchor_kind::bol:
            return p == st.subject_begin || p[-1] == '\n';
        case anchor_kind::eol:
            return p == st.subject_end || *p == '\n';
        case anchor_kind::eos:
            return p == st.subject_end;
        case anchor_kind::peos:
            return p == st.subject_end || (*p == '\n' && p + 1 == st.subject_end);
        }
        return false;
    }

private:
    anchor_kind m_kind;
};

class word_assertion_node final : public assertion_base {
public:
    explicit word_assertion_node(bool boundary) : m_boundary(boundary) {}
    bool test(const match_state& st, pos_t p) const override {
        const basic_charset& w = intrinsic_charsets::word_set();
        const bool before = p != st.subject_begin && w.contains(static_cast<unsigned char>(p[-1]));
        const bool after = p != st.subject_end && w.contains(static_cast<unsigned char>(*p));
        return (before != after) == m_boundary;
    }

private:
    bool m_boundary;
};

} // namespace regex::detail
