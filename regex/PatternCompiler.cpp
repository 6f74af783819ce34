// The pattern compiler: a recursive-descent parser over the tokens of
// perl_syntax that builds the node graph in the pattern's arena. It numbers the
// groups (hidden ones for (?:, (?> and conditionals), fixes the pattern's
// widths, builds the literal finder for a leading literal, and decides whether
// the driver must try every start position and whether the recursive engine
// is safe. Every error is a bad_regexpr with a fixed English message.
#include "regex/AssertionNodes.h"
#include "regex/AtomNodes.h"
#include "regex/Charset.h"
#include "regex/GroupNodes.h"
#include "regex/LookaroundNodes.h"
#include "regex/PatternData.h"
#include "regex/PerlSyntax.h"
#include "regex/RegexError.h"
#include "regex/RegexFlags.h"

#include <string>

namespace regex::detail {

// Reads digits while the value is below maximum, so the 64-bit sum cannot wrap. A digit that takes
// it over the limit is given back: with maximum 999, "1234" returns 123 and leaves cur on the 4.
// With no digit at cur the result is 0 and cur does not move, so a caller that must tell 0 from
// nothing has to look at cur.
std::uint32_t parse_decimal(cursor_t& cur, cursor_t end, std::uint32_t maximum) {
    std::uint64_t value = 0;
    while (cur != end && is_digit(static_cast<unsigned char>(*cur)) && value < maximum) {
        value = value * 10 + static_cast<unsigned>(*cur - '0');
        ++cur;
    }
    if (value <= maximum)
        return static_cast<std::uint32_t>(value);
    --cur;
    return static_cast<std::uint32_t>(value / 10);
}

namespace {

// Groups nested deeper than this are refused, so compiling and measuring a
// pattern never exhausts the native stack.
constexpr unsigned kMaxNesting = 1000;

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Takes at most two digits, so "41" gives 4 * 16 + 1 = 65 and a third digit is left as ordinary
// text. When no hex digit follows, the result is 0 and cur stays where it was.
unsigned char read_hex(cursor_t& cur, cursor_t end) {
    unsigned v = 0;
    for (int i = 0; i < 2 && cur != end && hex_value(*cur) >= 0; ++i, ++cur)
        v = v * 16 + static_cast<unsigned>(hex_value(*cur));
    return static_cast<unsigned char>(v);
}

// Three octal digits can reach 511, so the result is cut to its low eight bits: "777" gives 255.
// cur must be on the first digit, not on the backslash or a letter before it.
unsigned char read_octal(cursor_t& cur, cursor_t end) {
    unsigned v = 0;
    for (int i = 0; i < 3 && cur != end && *cur >= '0' && *cur <= '7'; ++i, ++cur)
        v = v * 8 + static_cast<unsigned>(*cur - '0');
    return static_cast<unsigned char>(v & 0xFF);
}

// Answers -1 when c is not one of these letters or expansion is off. Both callers then treat c as
// standing for itself, so without REGEX_EXPAND_ESCAPES the escape \n matches the letter n.
int control_escape(char c, bool expand) {
    if (!expand)
        return -1;
    switch (c) {
    case 'a': return 7;
    case 'f': return 12;
    case 'n': return 10;
    case 'r': return 13;
    case 't': return 9;
    default: return -1;
    }
}

// The parse methods share cur by reference and leave it behind what they consumed; lookahead runs
// on a copy such as q, which is assigned back once the syntax is accepted. parse_group and
// parse_element call each other for each level of nesting. Nodes belong to the arena, so an
// exception leaves nothing to free here. m_begin and m_end point into d.pattern, which must not
// change while run is working.
class compiler {
public:
    explicit compiler(pattern_data& d)
        : m_d(d), m_begin(d.pattern.data()), m_end(d.pattern.data() + d.pattern.size()) {}

    void run();

private:
    match_group_base* parse_group(cursor_t& cur, match_group_base* enclosing, perl_syntax& syn, unsigned depth);
    bool parse_element(cursor_t& cur, match_group_base* group, perl_syntax& syn, unsigned depth);
    void parse_literal_run(cursor_t& cur, match_group_base* group, perl_syntax& syn);
    void parse_quote(cursor_t& cur, match_group_base* group, perl_syntax& syn);
    sub_expr* parse_escape(cursor_t& cur, const perl_syntax& syn);
    sub_expr* parse_quantifier(sub_expr* node, cursor_t& cur, bool is_group, perl_syntax& syn);
    void parse_bracket_set(basic_charset& cs, cursor_t& cur, perl_syntax& syn);
    unsigned char parse_set_escape(cursor_t& cur, const perl_syntax& syn);

    sub_expr* make_char(unsigned char c, std::uint32_t flags);
    sub_expr* make_literal(const std::string& text, std::uint32_t flags);
    std::int32_t take_hidden_number();
    void enter(match_group_base* g);
    [[noreturn]] static void fail(const char* message) { throw bad_regexpr(message); }

    pattern_data& m_d;
    cursor_t m_begin;
    cursor_t m_end;
    std::vector<match_group_base*> m_table;
};

// The two-case node is used only where the cases differ: a digit gets a plain char_node even when
// case is ignored.
sub_expr* compiler::make_char(unsigned char c, std::uint32_t flags) {
    if ((flags & REGEX_IGNORE_CASE) && to_lower(c) != to_upper(c))
        return m_d.arena.make<char_nocase_node>(to_lower(c), to_upper(c));
    return m_d.arena.make<char_node>(c);
}

// The nodes keep pointers to the characters, so the text is copied into the arena, where it lives
// as long as they do. Ignoring case needs both forms: "aB1" is stored as "AB1" and "ab1". A single
// character goes to make_char instead.
sub_expr* compiler::make_literal(const std::string& text, std::uint32_t flags) {
    if (text.size() == 1)
        return make_char(static_cast<unsigned char>(text[0]), flags);
    const auto n = static_cast<std::uint32_t>(text.size());
    if (flags & REGEX_IGNORE_CASE) {
        char* upper = m_d.arena.copy_chars(text.data(), n);
        char* lower = m_d.arena.copy_chars(text.data(), n);
        for (std::uint32_t i = 0; i < n; ++i) {
            upper[i] = static_cast<char>(to_upper(static_cast<unsigned char>(upper[i])));
            lower[i] = static_cast<char>(to_lower(static_cast<unsigned char>(lower[i])));
        }
        return m_d.arena.make<literal_nocase_node>(upper, lower, n);
    }
    return m_d.arena.make<literal_node>(m_d.arena.copy_chars(text.data(), n), n);
}

// Hidden groups draw from the same counter as capturing ones. In "(a)(?:b)(c)" the internal
// numbers are 1, 2 and 3, and 2 is listed in hidden, so the user's group 2 is internal group 3.
// The counter only grows, which keeps hidden in ascending order.
std::int32_t compiler::take_hidden_number() {
    const std::uint32_t n = m_d.group_count++;
    m_d.hidden.push_back(n);
    return static_cast<std::int32_t>(n);
}

// Groups are entered when they close, inner ones first, so the table can grow past a slot that is
// filled later. For "((a))" group 2 is entered first and resizes the table to three slots; 1 and
// then 0 fill the gaps.
void compiler::enter(match_group_base* g) {
    const auto n = static_cast<std::size_t>(g->group_number());
    if (n >= m_table.size())
        m_table.resize(n + 1, nullptr);
    m_table[n] = g;
}

// Parses from just behind the opening parenthesis to behind the closing one; for the whole
// pattern, enclosing is null and the end of the text closes it. A null result means there is
// nothing for the caller to quantify or hang: a comment, a group closed at once, or a recursion
// that has already been hung on enclosing.
match_group_base* compiler::parse_group(cursor_t& cur, match_group_base* enclosing, perl_syntax& syn, unsigned depth) {
    if (depth > kMaxNesting)
        fail("regular expression nested too deeply");
    // Both values are taken before scan_extension and before any number is drawn. The flags can
    // thus be put back after modifiers that apply to this group alone, and the range recorded at
    // the end includes the group's own number.
    const std::uint32_t saved_flags = syn.flags();
    const std::uint32_t saved_count = m_d.group_count;
    const cursor_t group_begin = cur;
    match_group_base* g = nullptr;
    bool is_conditional = false;

    const token ext = cur == m_end ? no_token : syn.scan_extension(cur, m_end);
    if (ext != no_token) {
        // Only the top group can start at m_begin, since a nested one has an opening parenthesis
        // before it. Refusing an extension there means the top group always takes the plain branch
        // below and becomes group 0.
        if (group_begin == m_begin || cur == m_end)
            fail("ill-formed regular expression");
        const bool lookaround = ext == tok_ext_pos_lookahead || ext == tok_ext_neg_lookahead ||
                                ext == tok_ext_pos_lookbehind || ext == tok_ext_neg_lookbehind;
        // The recursion must be closed at once. Its node is hung here, without passing through
        // parse_quantifier, and the pattern is marked as unsuitable for the recursive engine.
        if (ext == tok_ext_recurse) {
            cursor_t q = cur;
            if (syn.scan_token(q, m_end) != tok_group_close)
                fail("bad extension sequence");
            cur = q;
            enclosing->hang(m_d.arena.make<match_recurse>());
            m_d.recursion_safe = false;
            return nullptr;
        }
        // A group closed at once builds nothing, and inline modifiers stay in
        // force to the end of the enclosing group. A look-around is always
        // built: an empty negative one must fail everywhere.
        if (!lookaround) {
            cursor_t q = cur;
            // Returning here skips the set_flags call at the end of this method, which is what
            // lets modifiers such as (?i) outlive their own parentheses. The enclosing group's
            // set_flags ends their effect.
            if (syn.scan_token(q, m_end) == tok_group_close) {
                cur = q;
                return nullptr;
            }
        }
        switch (ext) {
        case tok_ext_noncapturing:
            g = m_d.arena.make<match_group>(take_hidden_number());
            break;
        case tok_ext_pos_lookahead:
        case tok_ext_neg_lookahead:
            // A look-ahead takes no internal number. The -1 keeps it out of m_table, and since it
            // is not 0 either, parse_element still demands a closing parenthesis.
            g = m_d.arena.make<independent_group>(-1, ext == tok_ext_pos_lookahead, true);
            break;
        case tok_ext_pos_lookbehind:
        case tok_ext_neg_lookbehind:
            g = m_d.arena.make<lookbehind_assertion>(ext == tok_ext_pos_lookbehind);
            break;
        case tok_ext_atomic:
            g = m_d.arena.make<independent_group>(take_hidden_number(), true, false);
            break;
        case tok_ext_comment:
            for (;;) {
                if (cur == m_end)
                    fail("Expecting end of comment");
                // Tokens are scanned only to find the closing parenthesis. no_token consumes no
                // character of the comment, so the loop must step over one itself or it would
                // never advance; the end is tested first so that the step stays inside the
                // pattern.
                const token t = syn.scan_token(cur, m_end);
                if (t == tok_group_close)
                    break;
                if (t == no_token) {
                    if (cur == m_end)
                        fail("Expecting end of comment");
                    ++cur;
                }
            }
            return nullptr;
        case tok_ext_conditional: {
            // A nonzero number directly followed by a closing parenthesis selects the group test,
            // as in (?(1)a|b). Anything else must be a look-around: for (?(0) the probe starts at
            // the parenthesis behind the 0 and the pattern is refused.
            const std::uint32_t n = parse_decimal(cur, m_end, unbounded);
            cursor_t q = cur;
            if (n != 0 && syn.scan_token(q, m_end) == tok_group_close) {
                cur = q;
                g = m_d.arena.make<match_conditional>(take_hidden_number(), n);
            } else {
                // The probe has its own perl_syntax and cursor, so the real parser still sees the
                // extension from its start. It also makes the cast below valid: only look-arounds
                // get through, and for those parse_group does not return null.
                cursor_t probe_cur = cur;
                perl_syntax probe(syn.flags());
                const token la = probe.scan_extension(probe_cur, m_end);
                if (la != tok_ext_pos_lookahead && la != tok_ext_neg_lookahead &&
                    la != tok_ext_pos_lookbehind && la != tok_ext_neg_lookbehind)
                    fail("bad extension sequence");
                auto* assertion = static_cast<independent_group_base*>(parse_group(cur, enclosing, syn, depth + 1));
                // The condition's own groups were numbered before this number is drawn. They still
                // fall within the recorded range, because saved_count was taken before either.
                g = m_d.arena.make<match_conditional>(take_hidden_number(), assertion);
            }
            is_conditional = true;
            break;
        }
        default:
            fail("bad extension sequence");
        }
    } else {
        // This number is drawn before the contents are parsed, so capturing groups count by their
        // opening parentheses. The top group comes through here too and is included in
        // visible_group_count.
        g = m_d.arena.make<match_group>(static_cast<std::int32_t>(m_d.group_count++));
        ++m_d.visible_group_count;
    }

    g->add_alternative();
    while (parse_element(cur, g, syn, depth)) {
    }
    const first_char_info prefix = g->finish_group();
    // Two alternatives are the limit: one for when the condition holds and one for when it does
    // not.
    if (is_conditional && g->alternative_count() > 2)
        fail("Too many alternates in conditional subexpression");
    // Only the top group may set the finder; a literal that begins a nested group need not begin
    // the match.
    if (enclosing == nullptr && prefix.is_literal)
        m_d.finder = m_d.arena.make<literal_skip_finder>(prefix.literal_begin, prefix.literal_end, prefix.other_case_begin);
    if (g->group_number() >= 0)
        enter(g);
    // The range starts at saved_count and covers the groups opened inside. For the outer group of
    // "((a)b)" that is first 1 and count 2.
    g->record_group_range(saved_count, m_d.group_count - saved_count);
    syn.set_flags(saved_flags);
    return g;
}

// Consumes one element of group and returns true while more may follow. It returns false at the
// closing parenthesis, which is then consumed, or at the end of the pattern, which only group 0
// may reach.
bool compiler::parse_element(cursor_t& cur, match_group_base* group, perl_syntax& syn, unsigned depth) {
    auto at_end = [&]() {
        if (group->group_number() != 0)
            fail("mismatched parenthesis");
        return false;
    };
    if (cur == m_end)
        return at_end();
    const std::uint32_t flags = syn.flags();
    const token t = syn.scan_token(cur, m_end);
    sub_expr* node = nullptr;
    bool is_group = false;
    switch (t) {
    case no_token:
        // The end is tested a second time because parse_literal_run needs at least one character
        // to build from.
        if (cur == m_end)
            return at_end();
        parse_literal_run(cur, group, syn);
        return true;
    case tok_group_open:
        node = parse_group(cur, group, syn, depth + 1);
        if (node == nullptr)
            return true;
        is_group = true;
        break;
    case tok_group_close:
        if (group->group_number() == 0)
            fail("mismatched parenthesis");
        return false;
    case tok_alternation:
        // The current alternative is closed before the next is added, so later calls to hang go to
        // the new one. An empty alternative, as in "a|", is accepted.
        group->close_alternative();
        group->add_alternative();
        return true;
    case tok_line_start:
        node = m_d.arena.make<anchor_node>((flags & REGEX_MULTI_LINE) ? anchor_kind::bol : anchor_kind::bos);
        break;
    case tok_line_end:
        node = m_d.arena.make<anchor_node>((flags & REGEX_MULTI_LINE) ? anchor_kind::eol : anchor_kind::peos);
        break;
    case tok_any:
        if (flags & REGEX_DOT_ALL)
            node = m_d.arena.make<any_all_node>();
        else
            node = m_d.arena.make<any_node>();
        break;
    case tok_digit: node = m_d.arena.make<charset_node>(&intrinsic_charsets::digit_set()); break;
    case tok_not_digit: node = m_d.arena.make<charset_node>(&intrinsic_charsets::not_digit_set()); break;
    case tok_space: node = m_d.arena.make<charset_node>(&intrinsic_charsets::space_set()); break;
    case tok_not_space: node = m_d.arena.make<charset_node>(&intrinsic_charsets::not_space_set()); break;
    case tok_word: node = m_d.arena.make<charset_node>(&intrinsic_charsets::word_set()); break;
    case tok_not_word: node = m_d.arena.make<charset_node>(&intrinsic_charsets::not_word_set()); break;
    case tok_subject_start: node = m_d.arena.make<anchor_node>(anchor_kind::bos); break;
    case tok_subject_end_or_newline: node = m_d.arena.make<anchor_node>(anchor_kind::peos); break;
    case tok_subject_end: node = m_d.arena.make<anchor_node>(anchor_kind::eos); break;
    case tok_word_boundary: node = m_d.arena.make<word_assertion_node>(true); break;
    case tok_not_word_boundary: node = m_d.arena.make<word_assertion_node>(false); break;
    case tok_set_open: {
        // The set is made in the arena because the node keeps only its address; a local set would
        // be gone before the first match.
        basic_charset* cs = m_d.arena.make<basic_charset>();
        parse_bracket_set(*cs, cur, syn);
        node = m_d.arena.make<charset_node>(cs);
        break;
    }
    case tok_escape:
        node = parse_escape(cur, syn);
        break;
    case tok_quote_start:
        // parse_quote hangs its own node, so node is still null here and must not reach
        // parse_quantifier.
        parse_quote(cur, group, syn);
        return true;
    case tok_quote_end:
        fail("quotemeta turned off, but was never turned on");
    default:
        fail("ill-formed regular expression");
    }
    // What is hung is the node that comes back, which is the quantifier wrapped around the
    // original, or the original itself if none applied.
    node = parse_quantifier(node, cur, is_group, syn);
    group->hang(node);
    return true;
}

// Starts behind the backslash and handles the escapes that have no token of their own. A backslash
// that ends the pattern matches itself, as does a character without a special meaning, so "\."
// matches a dot.
sub_expr* compiler::parse_escape(cursor_t& cur, const perl_syntax& syn) {
    const std::uint32_t flags = syn.flags();
    if (cur == m_end)
        return make_char('\\', flags);
    const char c = *cur;
    const int control = control_escape(c, (flags & REGEX_EXPAND_ESCAPES) != 0);
    if (control >= 0) {
        ++cur;
        return make_char(static_cast<unsigned char>(control), flags);
    }
    switch (c) {
    case 'e':
        ++cur;
        return make_char(27, flags);
    case 'x':
        ++cur;
        return make_char(read_hex(cur, m_end), flags);
    case 'c':
        ++cur;
        if (cur == m_end)
            fail("incomplete escape sequence \\c");
        {
            // Control characters are the upper-case letter with bit 0x40 flipped: for \cC, 67 ^ 64
            // = 3. Converting to upper case first makes \cc the same character.
            const unsigned char v = to_upper(static_cast<unsigned char>(*cur)) ^ 0x40;
            ++cur;
            return make_char(v, flags);
        }
    case '\\':
        ++cur;
        return make_char('\\', flags);
    default:
        break;
    }
    if (is_digit(static_cast<unsigned char>(c))) {
        cursor_t q = cur;
        const std::uint32_t n = parse_decimal(q, m_end, 999);
        // One nonzero digit is always a back-reference, even to a group that has not been opened
        // yet. A larger number is one only if it is below the count of groups opened so far,
        // hidden ones and group 0 included. After three groups the count is 4, so \10 is read as
        // octal and matches character 8. The octal reading restarts at cur, which is why the
        // decimal one ran on q.
        if (c == '0' || (n > 9 && n >= m_d.group_count))
            return make_char(read_octal(cur, m_end), flags);
        cur = q;
        return m_d.arena.make<backref_node>(n, (flags & REGEX_IGNORE_CASE) != 0);
    }
    ++cur;
    return make_char(static_cast<unsigned char>(c), flags);
}

// Everything up to the end of the quote is taken as text, including sequences that scan as tokens:
// these are copied character by character from s to q. A quote that is never closed runs to the
// end of the pattern.
void compiler::parse_quote(cursor_t& cur, match_group_base* group, perl_syntax& syn) {
    std::string text;
    while (cur != m_end) {
        cursor_t s = cur;
        syn.skip_extended_space(s, m_end);
        if (s == m_end) {
            cur = s;
            break;
        }
        cursor_t q = s;
        const token t = syn.scan_token(q, m_end);
        if (t == tok_quote_end) {
            cur = q;
            break;
        }
        // Puts back the space that was passed over in front of quoted text. In extended mode "\Qa
        // b\E" therefore still gives "a b".
        text.append(cur, s);
        if (t == no_token) {
            text.push_back(*s);
            cur = s + 1;
        } else {
            text.append(s, q);
            cur = q;
        }
    }
    if (!text.empty())
        group->hang(make_literal(text, syn.flags()));
}

// Gathers plain characters into one literal, but a quantifier binds to the last of them alone. For
// "abc+" the run stops at the plus with "abc" collected, hangs "ab" as a literal, and then hangs a
// quantified c.
void compiler::parse_literal_run(cursor_t& cur, match_group_base* group, perl_syntax& syn) {
    const std::uint32_t flags = syn.flags();
    std::string text;
    bool quantifier_follows = false;
    for (;;) {
        syn.skip_extended_space(cur, m_end);
        if (cur == m_end)
            break;
        cursor_t q = cur;
        const token qt = syn.scan_quantifier(q, m_end);
        switch (qt) {
        case tok_range_open:
            // An opening brace with nothing before it is a plain character, unlike the other
            // quantifiers, which are refused there. This also serves "a{x": parse_quantifier finds
            // no valid range and leaves cur on the brace, and the next run takes "{x" as literal
            // text.
            quantifier_follows = !text.empty();
            break;
        case tok_one_or_more:
        case tok_one_or_more_lazy:
        case tok_zero_or_more:
        case tok_zero_or_more_lazy:
        case tok_zero_or_one:
        case tok_zero_or_one_lazy:
            if (text.empty())
                fail("quantifier not expected");
            quantifier_follows = true;
            break;
        default:
            break;
        }
        if (quantifier_follows)
            break;
        text.push_back(*cur);
        ++cur;
        if (cur == m_end)
            break;
        cursor_t n = cur;
        // Scanned on a copy, so the token that ends the run is left for parse_element to handle.
        if (syn.scan_token(n, m_end) != no_token)
            break;
    }
    if (!quantifier_follows) {
        group->hang(make_literal(text, flags));
        return;
    }
    const unsigned char last = static_cast<unsigned char>(text.back());
    text.pop_back();
    if (!text.empty())
        group->hang(make_literal(text, flags));
    group->hang(parse_quantifier(make_char(last, flags), cur, false, syn));
}

// Wraps node in the quantifier found at cur, or returns it unchanged with cur not moved, so the
// text is read again as something else. Zero-width nodes are never wrapped; a quantifier behind
// one is left for the next element.
sub_expr* compiler::parse_quantifier(sub_expr* node, cursor_t& cur, bool is_group, perl_syntax& syn) {
    if (cur == m_end || node->is_zero_width())
        return node;
    cursor_t q = cur;
    std::uint32_t lower = 0;
    std::uint32_t upper = unbounded;
    bool greedy = true;
    switch (syn.scan_quantifier(q, m_end)) {
    // The lazy forms only clear greedy and then share the bounds of their greedy counterparts.
    case tok_one_or_more_lazy: greedy = false; [[fallthrough]];
    case tok_one_or_more: lower = 1; break;
    case tok_zero_or_more_lazy: greedy = false; [[fallthrough]];
    case tok_zero_or_more: break;
    case tok_zero_or_one_lazy: greedy = false; [[fallthrough]];
    case tok_zero_or_one: upper = 1; break;
    case tok_range_open: {
        // Both bounds may be left open: "{2,}" keeps upper unbounded and "{,5}" gets lower 0,
        // because parse_decimal returns 0 without digits. "{3}" sets both to 3. A range that
        // breaks off or contains anything else is no quantifier and returns node.
        lower = parse_decimal(q, m_end, unbounded);
        if (q == m_end)
            return node;
        cursor_t r = q;
        const token t = syn.scan_quantifier(r, m_end);
        if (t == tok_range_comma) {
            q = r;
            upper = (q != m_end && is_digit(static_cast<unsigned char>(*q))) ? parse_decimal(q, m_end, unbounded) : unbounded;
            if (q == m_end)
                return node;
            r = q;
            const token close = syn.scan_quantifier(r, m_end);
            if (close != tok_range_close && close != tok_range_close_lazy)
                return node;
            greedy = close == tok_range_close;
            q = r;
        } else if (t == tok_range_close || t == tok_range_close_lazy) {
            upper = lower;
            greedy = t == tok_range_close;
            q = r;
        } else {
            return node;
        }
        // Reached only for a complete range, so "{5,2}" is an error, while malformed text has
        // already been passed back as literal.
        if (upper < lower)
            fail("Can't do {n, m} with n > m");
        break;
    }
    default:
        return node;
    }
    // Repeating a group more than 16 times clears recursion_safe: (ab){3} leaves it alone, (ab)*
    // with its unbounded upper clears it. Single-character nodes do not count. Nothing in the
    // compiler sets the flag again, so one such group decides for the whole pattern.
    if (is_group && upper > 16)
        m_d.recursion_safe = false;
    sub_expr* quantified = node->make_quantifier(lower, upper, greedy, m_d.arena);
    // cur moves only now, after the whole quantifier has been accepted.
    cur = q;
    return quantified;
}

// Inside a set digits are never back-references: 0 to 7 start an octal value, and 8 and 9 stand
// for themselves. The octal case is tested before cur moves because read_octal needs the first
// digit.
unsigned char compiler::parse_set_escape(cursor_t& cur, const perl_syntax& syn) {
    if (cur == m_end)
        fail("expecting end of character set");
    const char c = *cur;
    const bool expand = (syn.flags() & REGEX_EXPAND_ESCAPES) != 0;
    if (c >= '0' && c <= '7')
        return read_octal(cur, m_end);
    ++cur;
    switch (c) {
    case 'x': return read_hex(cur, m_end);
    case 'c': {
        if (cur == m_end)
            fail("expecting end of character set");
        const unsigned char v = to_upper(static_cast<unsigned char>(*cur)) ^ 0x40;
        ++cur;
        return v;
    }
    case 'e': return 27;
    case 'v': return expand ? 11 : 'v';
    default: break;
    }
    const int control = control_escape(c, expand);
    return static_cast<unsigned char>(control >= 0 ? control : c);
}

// Reads from behind the opening bracket through the closing one. A character is held in pending
// until the next token shows whether it starts a range, so each branch must either add it or leave
// it for the next round.
void compiler::parse_bracket_set(basic_charset& cs, cursor_t& cur, perl_syntax& syn) {
    auto need = [&]() {
        if (cur == m_end)
            fail("expecting end of character set");
    };
    const bool fold = (syn.flags() & REGEX_IGNORE_CASE) != 0;
    need();
    {
        cursor_t q = cur;
        if (syn.scan_set_token(q, m_end) == tok_set_negate) {
            cs.set_negated(true);
            cur = q;
        }
    }
    int pending = -1;
    // A closing bracket in first position is a member, not the end: "[]a]" holds the bracket and
    // a. A leading caret has been consumed before the loop, so the same goes for "[^]a]".
    bool first = true;
    for (;; first = false) {
        need();
        const cursor_t token_start = cur;
        const token t = syn.scan_set_token(cur, m_end);
        if (t == tok_set_close && !first)
            break;
        if (t == tok_set_range && pending >= 0) {
            need();
            const cursor_t after_dash = cur;
            int high = -1;
            switch (syn.scan_set_token(cur, m_end)) {
            case no_token: high = static_cast<unsigned char>(*cur); ++cur; break;
            case tok_set_negate: high = '^'; break;
            case tok_set_range: high = '-'; break;
            case tok_set_escape: high = parse_set_escape(cur, syn); break;
            case tok_set_backspace: high = 8; break;
            default: break;
            }
            // The dash was no range after all, because a set close or a class such as \d follows
            // it. Both characters are added and cur goes back behind the dash, so the token is
            // read again: in "[a-]" the bracket then closes a set of a and the dash.
            if (high < 0) {
                cs.add_char(static_cast<unsigned char>(pending), fold);
                cs.add_char('-', fold);
                pending = -1;
                cur = after_dash;
                continue;
            }
            cs.add_range(static_cast<unsigned char>(pending), static_cast<unsigned char>(high), fold);
            // Clearing pending makes a dash right after a range an ordinary character: "[a-c-e]"
            // holds a to c, the dash and e.
            pending = -1;
            continue;
        }
        // The token is not a range dash, so the held character stands alone and must be added
        // before the switch below can overwrite it.
        if (pending >= 0) {
            cs.add_char(static_cast<unsigned char>(pending), fold);
            pending = -1;
        }
        switch (t) {
        case tok_digit: cs.merge_from(intrinsic_charsets::digit_set()); break;
        case tok_not_digit: cs.merge_from(intrinsic_charsets::not_digit_set()); break;
        case tok_space: cs.merge_from(intrinsic_charsets::space_set()); break;
        case tok_not_space: cs.merge_from(intrinsic_charsets::not_space_set()); break;
        case tok_word: cs.merge_from(intrinsic_charsets::word_set()); break;
        case tok_not_word: cs.merge_from(intrinsic_charsets::not_word_set()); break;
        case tok_set_negate: pending = '^'; break;
        case tok_set_range: pending = '-'; break;
        case tok_set_close: pending = ']'; break;
        case tok_set_escape: pending = parse_set_escape(cur, syn); break;
        case tok_set_backspace: pending = 8; break;
        case no_token:
            pending = static_cast<unsigned char>(*token_start);
            cur = token_start + 1;
            break;
        default: {
            // Class tokens come in pairs, the plain form before the negated one, in the order of
            // masks. Index 5 gives masks[2], CLS_BLANK, and is odd, so it is negated. The token
            // order and this table must be changed together.
            const unsigned index = static_cast<unsigned>(t - tok_set_class_first);
            static const class_mask_t masks[12] = {CLS_ALNUM, CLS_ALPHA, CLS_BLANK, CLS_CNTRL, CLS_DIGIT, CLS_GRAPH,
                                                   CLS_LOWER, CLS_PRINT, CLS_PUNCT, CLS_SPACE, CLS_UPPER, CLS_XDIGIT};
            class_mask_t mask = masks[index / 2];
            // With case ignored, upper and lower must accept the same letters, so either one
            // becomes both.
            if (fold && (mask == CLS_LOWER || mask == CLS_UPPER))
                mask = CLS_LOWER | CLS_UPPER;
            if (index % 2 == 0)
                cs.add_class(mask);
            else
                cs.add_negated_class(mask);
            break;
        }
        }
    }
    // The loop ends with the last character still held; without this, "[ab]" would lose its b.
    if (pending >= 0)
        cs.add_char(static_cast<unsigned char>(pending), fold);
    cs.optimize();
}

// Parses first, then measures, then decides how starts are tried. Each step uses what the one
// before left in m_d and m_table.
void compiler::run() {
    perl_syntax syn(m_d.flags);
    cursor_t cur = m_begin;
    match_group_base* top = parse_group(cur, nullptr, syn, 0);
    top->next = m_d.arena.make<end_of_pattern>();
    m_d.top = top;

    // Widths have to wait for the whole parse: nodes look groups up by number through ctx, and a
    // back-reference may name a group that opens later.
    width_context ctx{m_table, m_d.hidden};
    const width_info w = top->compute_width(ctx);
    m_d.min_width = w.min;
    m_d.max_width = w.max;

    m_d.try_all_positions = true;
    // With a second alternative the first token says nothing about the others: "^a|b" can match b
    // at any position. An empty pattern has no first token and keeps trying all positions.
    if (top->alternative_count() == 1 && m_begin != m_end) {
        perl_syntax first_syn(m_d.flags);
        cursor_t q = m_begin;
        const token first = first_syn.scan_token(q, m_end);
        // Without multi-line mode a leading caret matches only at the beginning of the subject, so
        // one start is enough and searching from the right has no meaning.
        if (!(m_d.flags & REGEX_MULTI_LINE) && first == tok_line_start) {
            m_d.flags &= ~static_cast<std::uint32_t>(REGEX_FROM_RIGHT);
            m_d.try_all_positions = false;
        } else if (!(m_d.flags & REGEX_FROM_RIGHT) && (m_d.flags & REGEX_DOT_ALL) && first == tok_any) {
            // A leading .* or .+ that also crosses newlines can absorb whatever a later start
            // would skip, so if the first start fails, later ones fail too. This does not hold for
            // a bounded quantifier, and a search from the right wants a different start, so both
            // are left out.
            const token quant = first_syn.scan_quantifier(q, m_end);
            if (quant == tok_one_or_more || quant == tok_one_or_more_lazy || quant == tok_zero_or_more ||
                quant == tok_zero_or_more_lazy)
                m_d.try_all_positions = false;
        }
    }
}

} // namespace

// data must already hold the pattern text and flags; the results are written into it as parsing
// proceeds. If bad_regexpr is thrown, data is only partly filled, and the nodes made so far stay
// in its arena until that is released.
void compile_pattern(pattern_data& data) {
    compiler c(data);
    c.run();
}

} // namespace regex::detail
