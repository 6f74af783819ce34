#include "regex/PerlSyntax.h"

#include "regex/CharClass.h"
#include "regex/RegexFlags.h"

#include <cstring>

namespace regex::detail {

namespace {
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
} // namespace

const char* perl_syntax::class_name(unsigned i) { return kClassNames[i]; }

void perl_syntax::skip_extended_space(cursor_t& cur, cursor_t end) const {
    if (!(flags_ & REGEX_EXTENDED_SYNTAX))
        return;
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
    ++cur;
    if (cur == end)
        return tok_escape;
    token t;
    switch (*cur) {
    case 'd': t = tok_digit; break;
    case 'D': t = tok_not_digit; break;
    case 's': t = tok_space; break;
    case 'S': t = tok_not_space; break;
    case 'w': t = tok_word; break;
    case 'W': t = tok_not_word; break;
    case 'A': t = tok_subject_start; break;
    case 'Z': t = tok_subject_end_or_newline; break;
    case 'z': t = tok_subject_end; break;
    case 'b': t = tok_word_boundary; break;
    case 'B': t = tok_not_word_boundary; break;
    case 'Q': t = tok_quote_start; break;
    case 'E': t = tok_quote_end; break;
    default: return tok_escape;
    }
    ++cur;
    return t;
}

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
    skip_space_only(cur, end, flags_);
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
        case ')': return tok_ext_noncapturing;
        default: return tok_ext_unknown;
        }
        if (clearing)
            flags_ &= ~bit;
        else
            flags_ |= bit;
        ++cur;
        skip_extended_space(cur, end);
    }
    return tok_ext_unknown;
}

token perl_syntax::scan_set_token(cursor_t& cur, cursor_t end) const {
    if (cur == end)
        return no_token;
    switch (*cur) {
    case '^': ++cur; return tok_set_negate;
    case '-': ++cur; return tok_set_range;
    case ']': ++cur; return tok_set_close;
    case '[':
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
    if (cur == end)
        return tok_set_escape;
    token t;
    switch (*cur) {
    case 'd': t = tok_digit; break;
    case 'D': t = tok_not_digit; break;
    case 's': t = tok_space; break;
    case 'S': t = tok_not_space; break;
    case 'w': t = tok_word; break;
    case 'W': t = tok_not_word; break;
    case 'b': t = tok_set_backspace; break;
    default: return tok_set_escape;
    }
    ++cur;
    return t;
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
        return tok_subst_group;
    }
    if (*cur != '\\')
        return no_token;
    ++cur;
    if (cur != end) {
        token t = no_token;
        switch (*cur) {
        case 'E': t = tok_subst_case_off; break;
        case 'L': t = tok_subst_lower_on; break;
        case 'Q': t = tok_subst_quote_start; break;
        case 'U': t = tok_subst_upper_on; break;
        case 'l': t = tok_subst_lower_next; break;
        case 'u': t = tok_subst_upper_next; break;
        default: break;
        }
        if (t != no_token) {
            ++cur;
            return t;
        }
    }
    return tok_subst_escape;
}

} // namespace regex::detail
