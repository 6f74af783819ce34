/*
 * Breaks text into tokens, one per call, with a separate scan for each context because the same
 * character means different things: '^' is a line start in scan_token and a negation in
 * scan_set_token. The caller picks the scan and reads what a token leaves behind, such as an
 * escaped letter. The flags word is the shared state: scan_extension updates it and
 * skip_extended_space consults it, so an inline x changes how the following characters are read.
 */
#include "regex/PerlSyntax.h"

#include "regex/CharClass.h"
#include "regex/RegexFlags.h"

#include <cstring>

namespace regex::detail {

namespace {
// The position counts: scan_set_token adds it to tok_set_class_first, and each name is followed by
// its complement, as "[:digit:]" at index 8 is by "[:^digit:]" at 9.
const char* const kClassNames[24] = {
    "[:alnum:]", "[:^alnum:]", "[:alpha:]", "[:^alpha:]", "[:blank:]", "[:^blank:]",
    "[:cntrl:]", "[:^cntrl:]", "[:digit:]", "[:^digit:]", "[:graph:]", "[:^graph:]",
    "[:lower:]", "[:^lower:]", "[:print:]", "[:^print:]", "[:punct:]", "[:^punct:]",
    "[:space:]", "[:^space:]", "[:upper:]", "[:^upper:]", "[:xdigit:]", "[:^xdigit:]",
};

bool skip_space_only(cursor_t& cur, cursor_t end, std::uint32_t flags) {
    if (!(flags & REGEX_EXTENDED_SYNTAX))
        return false;
    while (cur != end && is_space(static_cast<unsigned char>(*cur)))
        ++cur;
    return true;
}

// \d \D \s \S \w \W: the class escapes, the same inside a set and out.
token class_escape(char c) {
    switch (c) {
    case 'd': return tok_digit;
    case 'D': return tok_not_digit;
    case 's': return tok_space;
    case 'S': return tok_not_space;
    case 'w': return tok_word;
    case 'W': return tok_not_word;
    default: return no_token;
    }
}

// The letter after a backslash: its token from letter_token, the letter
// consumed; `plain` when the text ends or the letter has no token of its
// own (the letter is then left for the caller).
template <typename LetterToken>
token scan_escape_letter(cursor_t& cur, cursor_t end, token plain, LetterToken letter_token) {
    if (cur == end)
        return plain;
    const token t = letter_token(*cur);
    if (t == no_token)
        return plain;
    ++cur;
    return t;
}
} // namespace

const char* perl_syntax::class_name(unsigned i) { return kClassNames[i]; }

void perl_syntax::skip_extended_space(cursor_t& cur, cursor_t end) const {
    if (!(m_flags & REGEX_EXTENDED_SYNTAX))
        return;
    // Runs of space and comments may alternate, so the loop goes on until neither is left: with x
    // on, " # a\n b" ends on the b.
    while (cur != end) {
        if (*cur == '#') {
            while (cur != end && *cur != '\n')
                ++cur;
            if (cur != end)
                ++cur;
        } else if (is_space(static_cast<unsigned char>(*cur))) {
            ++cur;
        } else {
            break;
        }
    }
}

bool perl_syntax::matches_prefix(cursor_t cur, cursor_t end, const char* name) {
    for (; *name; ++name, ++cur)
        if (cur == end || *cur != *name)
            return false;
    return true;
}

token perl_syntax::scan_token(cursor_t& cur, cursor_t end) const {
    skip_extended_space(cur, end);
    // The end of the text gives no_token too, so the caller has to compare the cursor with end to
    // tell it from an ordinary character.
    if (cur == end)
        return no_token;
    switch (*cur) {
    case '(': ++cur; return tok_group_open;
    case ')': ++cur; return tok_group_close;
    case '|': ++cur; return tok_alternation;
    case '^': ++cur; return tok_line_start;
    case '$': ++cur; return tok_line_end;
    case '[': ++cur; return tok_set_open;
    case '.': ++cur; return tok_any;
    case '\\': break;
    default: return no_token;
    }
    // Only a backslash gets this far. "\d" gives tok_digit with both characters consumed, while an
    // escape without a token gives tok_escape with the cursor on its letter.
    ++cur;
    return scan_escape_letter(cur, end, tok_escape, [](char c) {
        switch (c) {
        case 'A': return tok_subject_start;
        case 'Z': return tok_subject_end_or_newline;
        case 'z': return tok_subject_end;
        case 'b': return tok_word_boundary;
        case 'B': return tok_not_word_boundary;
        case 'Q': return tok_quote_start;
        case 'E': return tok_quote_end;
        default: return class_escape(c);
        }
    });
}

// Expects the cursor on the quantifier character and steps over it first. Extended space may stand
// before the mark, so with x on "+ ?" is lazy as well.
bool perl_syntax::scan_lazy_mark(cursor_t& cur, cursor_t end) const {
    ++cur;
    skip_extended_space(cur, end);
    if (cur != end && *cur == '?') {
        ++cur;
        return true;
    }
    return false;
}

token perl_syntax::scan_quantifier(cursor_t& cur, cursor_t end) const {
    skip_extended_space(cur, end);
    if (cur == end)
        return no_token;
    switch (*cur) {
    case '+': return scan_lazy_mark(cur, end) ? tok_one_or_more_lazy : tok_one_or_more;
    case '*': return scan_lazy_mark(cur, end) ? tok_zero_or_more_lazy : tok_zero_or_more;
    case '?': return scan_lazy_mark(cur, end) ? tok_zero_or_one_lazy : tok_zero_or_one;
    // The lazy mark belongs to the close of a range: "{2,5}?" scans as open, comma and lazy close,
    // with no_token at each number for the caller to read.
    case '}': return scan_lazy_mark(cur, end) ? tok_range_close_lazy : tok_range_close;
    case '{': ++cur; return tok_range_open;
    case ',': ++cur; return tok_range_comma;
    default: return no_token;
    }
}

token perl_syntax::scan_extension(cursor_t& cur, cursor_t end) {
    skip_extended_space(cur, end);
    if (cur == end || *cur != '?')
        return no_token;
    ++cur;
    // Skipping comments here would swallow the '#' of a "(?#" group up to the end of the line.
    skip_space_only(cur, end, m_flags);
    if (cur == end)
        return tok_ext_unknown;
    switch (*cur) {
    case ':': ++cur; return tok_ext_noncapturing;
    case '=': ++cur; return tok_ext_pos_lookahead;
    case '!': ++cur; return tok_ext_neg_lookahead;
    case '>': ++cur; return tok_ext_atomic;
    case '#': ++cur; return tok_ext_comment;
    case '(': ++cur; return tok_ext_conditional;
    case 'R': ++cur; return tok_ext_recurse;
    case '<':
        ++cur;
        skip_extended_space(cur, end);
        if (cur != end && *cur == '=') { ++cur; return tok_ext_pos_lookbehind; }
        if (cur != end && *cur == '!') { ++cur; return tok_ext_neg_lookbehind; }
        return tok_ext_unknown;
    default: break;
    }
    // Inline modifiers: each letter takes effect as it is read.
    bool clearing = false;
    // "i-s:" sets REGEX_IGNORE_CASE, then clears REGEX_DOT_ALL and stops after the colon. The
    // changes stay in m_flags when the scan returns, even with tok_ext_unknown, so a caller that
    // wants the old flags back must save them first.
    while (cur != end) {
        std::uint32_t bit = 0;
        switch (*cur) {
        case 'i': bit = REGEX_IGNORE_CASE; break;
        case 'm': bit = REGEX_MULTI_LINE; break;
        case 's': bit = REGEX_DOT_ALL; break;
        case 'x': bit = REGEX_EXTENDED_SYNTAX; break;
        case '-':
            if (clearing)
                return tok_ext_unknown;
            clearing = true;
            ++cur;
            skip_extended_space(cur, end);
            continue;
        case ':': ++cur; return tok_ext_noncapturing;
        // The ')' stays unread, which lets the caller tell "(?i)" from "(?i:" and scan the group's
        // close as usual.
        case ')': return tok_ext_noncapturing;
        default: return tok_ext_unknown;
        }
        if (clearing)
            m_flags &= ~bit;
        else
            m_flags |= bit;
        ++cur;
        // Uses the flags as just changed: in "(?x i)" the space is skipped because x is already
        // on.
        skip_extended_space(cur, end);
    }
    return tok_ext_unknown;
}

// Skips no space, so whitespace in a set is an ordinary character even with x on. '^' and '-' give
// their tokens at every position.
token perl_syntax::scan_set_token(cursor_t& cur, cursor_t end) const {
    if (cur == end)
        return no_token;
    switch (*cur) {
    case '^': ++cur; return tok_set_negate;
    case '-': ++cur; return tok_set_range;
    case ']': ++cur; return tok_set_close;
    case '[':
        // Each name ends in ":]", so none is a prefix of another and the first hit is the only
        // one.
        for (unsigned i = 0; i < 24; ++i) {
            if (matches_prefix(cur, end, kClassNames[i])) {
                cur += std::strlen(kClassNames[i]);
                return static_cast<token>(tok_set_class_first + i);
            }
        }
        return no_token;
    case '\\': break;
    default: return no_token;
    }
    ++cur;
    return scan_escape_letter(cur, end, tok_set_escape,
                              [](char c) { return c == 'b' ? tok_set_backspace : class_escape(c); });
}

token perl_syntax::scan_substitution_token(cursor_t& cur, cursor_t end) const {
    if (cur == end)
        return no_token;
    if (*cur == '$') {
        ++cur;
        if (cur != end) {
            switch (*cur) {
            case '&': ++cur; return tok_subst_whole;
            case '\'': ++cur; return tok_subst_after;
            case '`': ++cur; return tok_subst_before;
            default: break;
            }
        }
        // The group number stays unread: "$12" leaves the cursor on the 1.
        return tok_subst_group;
    }
    if (*cur != '\\')
        return no_token;
    ++cur;
    return scan_escape_letter(cur, end, tok_subst_escape, [](char c) {
        switch (c) {
        case 'E': return tok_subst_case_off;
        case 'L': return tok_subst_lower_on;
        case 'Q': return tok_subst_quote_start;
        case 'U': return tok_subst_upper_on;
        case 'l': return tok_subst_lower_next;
        case 'u': return tok_subst_upper_next;
        default: return no_token;
        }
    });
}

} // namespace regex::detail
