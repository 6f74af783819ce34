// perl_syntax: the tokenizer of pattern, bracket-set and substitution texts.
// Each scan takes the cursor by reference and returns a token; no_token means
// an ordinary character and leaves the cursor on it. The flags word it holds
// starts as the pattern's flags and is changed by inline modifiers (?imsx-imsx).
#pragma once

#include <cstdint>

namespace regex::detail {

enum token : std::uint32_t {
    no_token = 0,
    // pattern
    tok_group_open,
    tok_group_close,
    tok_alternation,
    tok_line_start,
    tok_line_end,
    tok_set_open,
    tok_any,
    tok_escape,
    tok_digit,
    tok_not_digit,
    tok_space,
    tok_not_space,
    tok_word,
    tok_not_word,
    tok_subject_start,
    tok_subject_end_or_newline,
    tok_subject_end,
    tok_word_boundary,
    tok_not_word_boundary,
    tok_quote_start,
    tok_quote_end,
    // quantifiers
    tok_one_or_more,
    tok_one_or_more_lazy,
    tok_zero_or_more,
    tok_zero_or_more_lazy,
    tok_zero_or_one,
    tok_zero_or_one_lazy,
    tok_range_open,
    tok_range_comma,
    tok_range_close,
    tok_range_close_lazy,
    // extensions
    tok_ext_noncapturing,
    tok_ext_pos_lookahead,
    tok_ext_neg_lookahead,
    tok_ext_pos_lookbehind,
    tok_ext_neg_lookbehind,
    tok_ext_atomic,
    tok_ext_comment,
    tok_ext_conditional,
    tok_ext_recurse,
    tok_ext_unknown,
    // bracket sets
    tok_set_negate,
    tok_set_range,
    tok_set_close,
    tok_set_backspace,
    tok_set_escape,
    tok_set_class_first, // + class index 0..23
    tok_set_class_last = tok_set_class_first + 23,
    // substitutions
    tok_subst_whole,
    tok_subst_after,
    tok_subst_before,
    tok_subst_group,
    tok_subst_case_off,
    tok_subst_lower_on,
    tok_subst_quote_start,
    tok_subst_upper_on,
    tok_subst_lower_next,
    tok_subst_upper_next,
    tok_subst_escape,
};

using cursor_t = const char*;

class perl_syntax {
public:
    explicit perl_syntax(std::uint32_t flags) : m_flags(flags) {}

    std::uint32_t flags() const { return m_flags; }
    void set_flags(std::uint32_t f) { m_flags = f; }

    void skip_extended_space(cursor_t& cur, cursor_t end) const;
    token scan_token(cursor_t& cur, cursor_t end) const;
    token scan_quantifier(cursor_t& cur, cursor_t end) const;
    bool scan_lazy_mark(cursor_t& cur, cursor_t end) const;
    token scan_extension(cursor_t& cur, cursor_t end);
    token scan_set_token(cursor_t& cur, cursor_t end) const;
    token scan_substitution_token(cursor_t& cur, cursor_t end) const;
    static bool matches_prefix(cursor_t cur, cursor_t end, const char* name);

    // Name of class token i, such as "[:alpha:]" or "[:^alpha:]".
    static const char* class_name(unsigned i);

private:
    std::uint32_t m_flags;
};

} // namespace regex::detail
