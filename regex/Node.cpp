/*
 * Supplies the behaviour of a node that consumes nothing and changes nothing: it leaves the
 * position alone and passes control to next in either engine, so backtrack has nothing to undo.
 */
#include "regex/Node.h"

#include "regex/RegexError.h"

namespace regex::detail {

bool sub_expr::match_chain(match_state& st, pos_t p) const {
    if (!match_single(st, p))
        return false;
    // A null next counts as success, which is how a nested chain ends.
    return next == nullptr || call_chain(next, st, p);
}

bool sub_expr::advance(match_state& st) const {
    st.next = next;
    return true;
}

bool sub_expr::backtrack(match_state&) const { return false; }

bool sub_expr::match_single(match_state&, pos_t&) const { return true; }

bool sub_expr::peek_first_chars(first_char_info&) const { return false; }

sub_expr* sub_expr::make_quantifier(std::uint32_t, std::uint32_t, bool, node_arena&) {
    throw bad_regexpr("sub-expression cannot be quantified");
}

} // namespace regex::detail
