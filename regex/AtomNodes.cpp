/*
 * Supplies what the atoms need before matching starts: the characters a match can begin with, and
 * the width of a back-reference. The peek methods add to the caller's set and return true; the
 * literals also hand out pointers to their own text, which must outlive the info. A back-reference
 * must have its width computed before it is matched, because that step turns its number into the
 * record index.
 */
#include "regex/AtomNodes.h"

#include "regex/AtomQuantifier.h"
#include "regex/GroupNodes.h"
#include "regex/RegexError.h"

namespace regex::detail {

bool char_node::peek_first_chars(first_char_info& info) const {
    info.chars.set(m_ch);
    return true;
}

bool char_nocase_node::peek_first_chars(first_char_info& info) const {
    info.chars.set(m_lower);
    info.chars.set(m_upper);
    return true;
}

bool literal_node::peek_first_chars(first_char_info& info) const {
    // Reads the first character unchecked, so a literal must not be empty.
    info.chars.set(static_cast<unsigned char>(m_text[0]));
    info.is_literal = true;
    info.literal_begin = m_text;
    info.literal_end = m_text + m_length;
    info.other_case_begin = nullptr;
    return true;
}

bool literal_nocase_node::peek_first_chars(first_char_info& info) const {
    info.chars.set(static_cast<unsigned char>(m_upper[0]));
    info.chars.set(static_cast<unsigned char>(m_lower[0]));
    info.is_literal = true;
    info.literal_begin = m_upper;
    info.literal_end = m_upper + m_length;
    info.other_case_begin = m_lower;
    return true;
}

// Needs `hidden` in ascending order. With hidden {2, 4}, visible 2 becomes 3, and visible 3
// becomes 4, then 5.
std::uint32_t visible_to_internal(std::uint32_t number, const std::vector<std::uint32_t>& hidden) {
    for (std::uint32_t h : hidden) {
        if (h > number)
            break;
        ++number;
    }
    return number;
}

width_info backref_node::compute_width(width_context& ctx) {
    // Converting a second time would shift the number again, so the flag limits it to once.
    if (!m_converted) {
        m_group = visible_to_internal(m_group, ctx.hidden);
        m_converted = true;
    }
    if (m_group >= ctx.groups.size())
        throw bad_regexpr("reference to nonexistent group");
    match_group_base* g = ctx.groups[m_group];
    if (g == nullptr)
        return {0, unbounded};
    return g->compute_width(ctx);
}

// make_quantifier has no body in the class, so a new atom class needs its own line here.
template class atom_base<char_node>;
template class atom_base<char_nocase_node>;
template class atom_base<literal_node>;
template class atom_base<literal_nocase_node>;
template class atom_base<charset_node>;
template class atom_base<any_node>;
template class atom_base<any_all_node>;
template class atom_base<backref_node>;

} // namespace regex::detail
