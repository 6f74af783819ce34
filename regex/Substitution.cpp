// Substitution texts: escape expansion, parsing into pieces once per pattern,
// and splicing the pieces into a string for each match.
#include "regex/Substitution.h"

#include "regex/CharClass.h"
#include "regex/PerlSyntax.h"
#include "regex/RegexError.h"

namespace regex::detail {

// Turns a substitution text into a list of pieces once and replays that list for each match.
// expand_escapes rewrites the text in place, so it has to run before parse_substitution, whose
// literal pieces are offsets into the stored substitution and go stale if that string changes.
// splice_substitution walks the pieces in order, carries the case state from one to the next, and
// edits the target while it reads group texts from in_use, the string the match offsets refer to.
std::uint32_t parse_decimal(cursor_t& cur, cursor_t end, std::uint32_t maximum);

void expand_escapes(std::string& text) {
    std::size_t pos = 0;
    for (;;) {
        pos = text.find('\\', pos);
        // A lone backslash at the very end stays as it is; the test also keeps text[pos + 1] in
        // range.
        if (pos == std::string::npos || pos + 1 >= text.size())
            return;
        char replacement = 0;
        switch (text[pos + 1]) {
        case 'a': replacement = 7; break;
        case 'e': replacement = 27; break;
        case 'f': replacement = 12; break;
        case 'n': replacement = 10; break;
        case 'r': replacement = 13; break;
        case 't': replacement = 9; break;
        case 'v': replacement = 11; break;
        case '\\':
            // Four backslashes in a row shrink to two, while a plain pair stays a pair. Either way
            // both remaining characters are skipped, so in two backslashes followed by n the n is
            // not taken for a newline escape.
            if (pos + 3 < text.size() && text[pos + 2] == '\\' && text[pos + 3] == '\\')
                text.erase(pos, 2);
            pos += 2;
            continue;
        default:
            // Unknown escapes such as \U or \1 keep their backslash, because the substitution
            // parser still has to see them.
            pos += 2;
            continue;
        }
        text.replace(pos, 2, 1, replacement);
        pos += 1;
    }
}

void parse_substitution(pattern_data& d) {
    d.refers_to_groups = false;
    d.pieces.clear();
    const std::string& text = d.substitution;
    const cursor_t begin = text.data();
    const cursor_t end = begin + text.size();
    perl_syntax syn(d.flags);
    std::size_t run_start = 0;
    std::size_t run_length = 0;
    // Ordinary characters gather in one run of start and length. Any branch that adds a piece
    // flushes first, otherwise the pieces would be out of text order.
    auto flush = [&]() {
        if (run_length != 0)
            d.pieces.push_back({subst_piece::literal, static_cast<std::int32_t>(run_start),
                                static_cast<std::uint32_t>(run_length)});
        run_length = 0;
    };
    auto add = [&](subst_piece::kind_t kind, std::int32_t value) { d.pieces.push_back({kind, value, 0}); };

    cursor_t cur = begin;
    while (cur != end) {
        const cursor_t token_start = cur;
        const token t = syn.scan_substitution_token(cur, end);
        switch (t) {
        case no_token:
            // With no token the cursor still stands on the ordinary character, so its offset can
            // open the run.
            if (run_length == 0)
                run_start = static_cast<std::size_t>(cur - begin);
            ++run_length;
            ++cur;
            continue;
        case tok_subst_group: {
            // The highest visible group number is the limit handed to the parser. Zero is refused
            // because piece value 0 means the whole match.
            const std::uint32_t n = parse_decimal(cur, end, d.visible_group_count - 1);
            if (n == 0)
                throw bad_regexpr("invalid backreference in substitution");
            flush();
            add(subst_piece::group, static_cast<std::int32_t>(n));
            d.refers_to_groups = true;
            break;
        }
        case tok_subst_whole:
        case tok_subst_before:
        case tok_subst_after:
            flush();
            // Values below zero mark the text around the match: -1 for what precedes it, -2 for
            // what follows. splice_substitution tests for both before it uses the value as a group
            // index.
            add(subst_piece::group, t == tok_subst_whole ? 0 : t == tok_subst_before ? -1 : -2);
            d.refers_to_groups = true;
            break;
        case tok_subst_escape:
            if (cur == end)
                throw bad_regexpr("expecting escape sequence in substitution string");
            flush();
            // The run restarts at the escaped character itself, which leaves the prefix out, and
            // following ordinary characters extend it. If the backslash in a\$b is such an escape,
            // the pieces are offset 0 length 1 and offset 2 length 2.
            run_start = static_cast<std::size_t>(cur - begin);
            run_length = 1;
            ++cur;
            continue;
        case tok_subst_quote_start: {
            flush();
            std::size_t q_start = static_cast<std::size_t>(cur - begin);
            std::size_t q_len = 0;
            bool closed = false;
            // Inside a quote only the case-off token has a meaning; any other token counts as text
            // with its full width. A quote that is never closed runs to the end of the text
            // without an error.
            while (cur != end) {
                cursor_t q = cur;
                const token qt = syn.scan_substitution_token(q, end);
                if (qt == tok_subst_case_off) {
                    cur = q;
                    closed = true;
                    break;
                }
                q_len += qt == no_token ? 1 : static_cast<std::size_t>(q - cur);
                cur = qt == no_token ? cur + 1 : q;
            }
            if (q_len != 0)
                d.pieces.push_back({subst_piece::literal, static_cast<std::int32_t>(q_start),
                                    static_cast<std::uint32_t>(q_len)});
            // The token that closes the quote also acts as the case-off operator, so an upper or
            // lower run begun before the quote ends here.
            if (closed)
                add(subst_piece::case_op, subst_piece::all_off);
            break;
        }
        case tok_subst_upper_on: flush(); add(subst_piece::case_op, subst_piece::upper_on); break;
        case tok_subst_lower_on: flush(); add(subst_piece::case_op, subst_piece::lower_on); break;
        case tok_subst_case_off: flush(); add(subst_piece::case_op, subst_piece::all_off); break;
        case tok_subst_upper_next: flush(); add(subst_piece::case_op, subst_piece::upper_next); break;
        case tok_subst_lower_next: flush(); add(subst_piece::case_op, subst_piece::lower_next); break;
        default:
            break;
        }
        (void)token_start;
    }
    flush();
}

std::size_t splice_substitution(std::string& target, std::string_view in_use, const std::vector<backref_tag>& groups,
                                const pattern_data& data, std::size_t offset, std::size_t length) {
    enum class case_mode { none, upper, lower };
    case_mode run_case = case_mode::none;
    // run_case lasts until another operator changes it, while one_shot applies to the first
    // character of the next text piece.
    case_mode one_shot = case_mode::none;
    std::size_t write = offset;
    bool first_text = true;
    auto convert = [](char c, case_mode m) {
        // Going through unsigned char keeps bytes above 127 from reaching the case functions as
        // negative values.
        const auto u = static_cast<unsigned char>(c);
        return static_cast<char>(m == case_mode::upper ? to_upper(u) : m == case_mode::lower ? to_lower(u) : u);
    };
    for (const subst_piece& piece : data.pieces) {
        if (piece.kind == subst_piece::case_op) {
            switch (piece.value) {
            case subst_piece::upper_on: run_case = case_mode::upper; break;
            case subst_piece::lower_on: run_case = case_mode::lower; break;
            case subst_piece::all_off: run_case = case_mode::none; break;
            case subst_piece::upper_next: one_shot = case_mode::upper; break;
            case subst_piece::lower_next: one_shot = case_mode::lower; break;
            default: break;
            }
            continue;
        }
        std::string text;
        if (piece.kind == subst_piece::literal) {
            text.assign(data.substitution, static_cast<std::size_t>(piece.value), piece.length);
        } else if (piece.value == -1) {
            text.assign(in_use.substr(0, groups.at(0).first));
        } else if (piece.value == -2) {
            text.assign(in_use.substr(groups.at(0).second));
        } else {
            const backref_tag& g = groups.at(static_cast<std::size_t>(piece.value));
            // A group that took no part in the match contributes empty text.
            if (g.matched)
                text.assign(in_use.substr(g.first, g.length()));
        }
        if (run_case != case_mode::none)
            for (char& c : text)
                c = convert(c, run_case);
        if (!text.empty() && one_shot != case_mode::none)
            text[0] = convert(text[0], one_shot);
        one_shot = case_mode::none;
        // The first text piece overwrites the match, even when it is empty, and later ones are
        // inserted behind it. Replacing ab in xaby by the pieces 1 and 23 gives x1y, then x123y,
        // and the result is 3.
        if (first_text) {
            target.replace(write, length, text);
            first_text = false;
        } else {
            target.insert(write, text);
        }
        write += text.size();
    }
    // With no text piece at all, as for an empty substitution or one made of case operators alone,
    // the match still has to be removed.
    if (first_text)
        target.erase(offset, length);
    return write - offset;
}

} // namespace regex::detail
