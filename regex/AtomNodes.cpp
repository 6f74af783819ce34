#include "regex/AtomNodes.h"

#include "regex/AtomQuantifier.h"
#include "regex/GroupNodes.h"
#include "regex/RegexError.h"

namespace regex::detail {

bool char_node::peek_first_chars(first_char_info& info) const {
    info.chars.set(ch_);
    return true;
}

bool char_nocase_node::peek_first_chars(first_char_info& info) const {
    info.chars.set(lower_);
    info.chars.set(upper_);
    return true;
}

bool literal_node::peek_first_chars(first_char_info& info) const {
    info.chars.set(static_cast<unsigned char>(text_[0]));
    info.is_literal = true;
    info.literal_begin = text_;
    info.literal_end = text_ + length_;
    info.other_case_begin = nullptr;
    return true;
}

bool literal_nocase_node::peek_first_chars(first_char_info& info) const {
    info.chars.set(static_cast<unsigned char>(upper_[0]));
    info.chars.set(static_cast<unsigned char>(lower_[0]));
    info.is_literal = true;
    info.literal_begin = upper_;
    info.literal_end = upper_ + length_;
    info.other_case_begin = lower_;
    return true;
}

std::uint32_t visible_to_internal(std::uint32_t number, const std::vector<std::uint32_t>& hidden) {
    for (std::uint32_t h : hidden) {
        if (h > number)
            break;
        ++number;
    }
    return number;
}

width_info backref_node::compute_width(width_context& ctx) {
    if (!converted_) {
        group_ = visible_to_internal(group_, ctx.hidden);
        converted_ = true;
    }
    if (group_ >= ctx.groups.size())
        throw bad_regexpr("reference to nonexistent group");
    match_group_base* g = ctx.groups[group_];
    if (g == nullptr)
        return {0, unbounded};
    return g->compute_width(ctx);
}

template class atom_base<char_node>;
template class atom_base<char_nocase_node>;
template class atom_base<literal_node>;
template class atom_base<literal_nocase_node>;
template class atom_base<charset_node>;
template class atom_base<any_node>;
template class atom_base<any_all_node>;
template class atom_base<backref_node>;

} // namespace regex::detail
