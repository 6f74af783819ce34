/*
 * Owns a compiled pattern and runs searches and replacements with it. Pattern data is built aside
 * and swapped in once complete, so a throw while building leaves the object as it was. Each search
 * fills a match_state for its range, and match_into runs it and turns the group pointers into
 * offsets from the subject's start. match does this once; substitute may repeat it, splicing each
 * replacement into the caller's string and carrying the search position and the steps spent into
 * the next round.
 */
#include "regex/RPattern.h"

#include "regex/GroupNodes.h"
#include "regex/PatternData.h"
#include "regex/Substitution.h"

#include <algorithm>
#include <array>

namespace regex {

using detail::group_record;
using detail::match_outcome;
using detail::match_state;
using detail::pattern_data;
using detail::pos_t;

namespace {

// A null substitution means there is none to parse. Compiling goes first, so that the group counts
// are in place when the substitution is parsed.
std::unique_ptr<pattern_data> build(const std::string& pattern, const std::string* substitution, std::uint32_t flags,
                                    std::uint32_t mode) {
    auto d = std::make_unique<pattern_data>();
    d->pattern = pattern;
    d->flags = flags;
    d->mode = mode;
    detail::compile_pattern(*d);
    if (substitution != nullptr) {
        d->substitution = *substitution;
        if (flags & REGEX_EXPAND_ESCAPES)
            detail::expand_escapes(d->substitution);
        detail::parse_substitution(*d);
    }
    return d;
}

// Group records of one search: on the native frame for the usual handful of
// groups, on the heap beyond that.
class record_buffer {
public:
    explicit record_buffer(std::uint32_t count) {
        // Up to 12 records fit inline; a count of 13 goes to the heap. m_data may point into the
        // object itself, so a buffer must not be copied or moved.
        if (count > std::size(m_inline)) {
            m_heap.resize(count, group_record{});
            m_data = m_heap.data();
        } else {
            m_data = m_inline;
        }
    }
    group_record* data() { return m_data; }

private:
    group_record m_inline[12];
    std::vector<group_record> m_heap;
    group_record* m_data;
};

// Runs one search and leaves the visible groups, as offsets from base, in out;
// out is left empty when nothing matched.
match_outcome match_into(const pattern_data& d, match_state& st, pos_t base, std::vector<backref_tag>& out) {
    record_buffer buffer(d.group_count);
    // The records die with buffer when this returns, so the caller may use st.steps afterwards but
    // not st.results.
    st.results = buffer.data();
    st.group_count = d.group_count;
    const match_outcome outcome = detail::run_match(d, st);
    out.clear();
    if (outcome != match_outcome::matched)
        return outcome;
    out.reserve(d.visible_group_count);
    // Walks hidden in step with the groups, which needs it in ascending order. With hidden {2} and
    // four groups, records 0, 1 and 3 become out[0], out[1] and out[2].
    auto hidden = d.hidden.begin();
    for (std::uint32_t i = 0; i < d.group_count; ++i) {
        if (hidden != d.hidden.end() && *hidden == i) {
            ++hidden;
            continue;
        }
        const group_record& r = st.results[i];
        backref_tag tag;
        if (r.matched) {
            tag.first = static_cast<std::size_t>(r.first - base);
            tag.second = static_cast<std::size_t>(r.second - base);
            tag.matched = true;
        }
        out.push_back(tag);
    }
    return outcome;
}

const char* non_null(const char* p) { return p != nullptr ? p : ""; }

// Where a search of subject[pos, pos + len) stops in a subject of `size`.
std::size_t search_end(std::size_t size, std::size_t pos, std::size_t len) {
    // len is cut to size before the addition so that the sum cannot wrap: size 10, pos 4 and len
    // npos - 1 give 14 and then 10, where pos + len would wrap to 2.
    return len == std::string::npos ? size : std::min(pos + std::min(len, size), size);
}

// One search of the range [pos, end_offset) of the subject at base. The
// range is the whole subject as far as the pattern can tell: ^ and \A hold at
// pos, $, \z and \b treat end_offset as the end, and nothing outside the
// range is ever read, so text outside it cannot decide a match.
match_state search_state(pos_t base, std::size_t pos, std::size_t search_offset, std::size_t end_offset,
                         bool no_empty) {
    match_state st;
    st.end = base + end_offset;
    st.subject_end = st.end;
    // Stays at pos while search_start moves on, so \A does not start to hold at each later search
    // of a substitution.
    st.subject_begin = base + pos;
    st.search_start = base + search_offset;
    st.no_empty_at_start = no_empty;
    return st;
}

} // namespace

basic_rpattern_base::basic_rpattern_base(const std::string& pattern, const std::string& substitution,
                                         std::uint32_t flags, std::uint32_t mode)
    : m_d(build(pattern, &substitution, flags, mode)) {}

basic_rpattern_base::basic_rpattern_base(const std::string& pattern, std::uint32_t flags, std::uint32_t mode)
    : m_d(build(pattern, nullptr, flags, mode)) {}

// Defaulted here because deleting the data needs the complete pattern_data, which the header only
// declares. A moved-from object holds no data and may only be assigned to, swapped or destroyed.
basic_rpattern_base::basic_rpattern_base(basic_rpattern_base&&) noexcept = default;
basic_rpattern_base& basic_rpattern_base::operator=(basic_rpattern_base&&) noexcept = default;
basic_rpattern_base::~basic_rpattern_base() = default;

void basic_rpattern_base::recompile(const std::string& pattern, const std::string& substitution, std::uint32_t flags,
                                    std::uint32_t mode) {
    auto fresh = build(pattern, &substitution, flags, mode);
    // The step limit belongs to the object, not to one pattern, so it outlives the old data.
    // References from get_pat() and get_subst() do not.
    fresh->step_limit = m_d->step_limit;
    m_d.swap(fresh);
}

void basic_rpattern_base::recompile(const std::string& pattern, std::uint32_t flags, std::uint32_t mode) {
    auto fresh = build(pattern, nullptr, flags, mode);
    fresh->step_limit = m_d->step_limit;
    m_d.swap(fresh);
}

void basic_rpattern_base::replace_substitution(const std::string& substitution) {
    // Parses into a scratch object, so a throw leaves m_d untouched; the parser gets the flags and
    // group count of the real pattern.
    pattern_data probe;
    probe.flags = m_d->flags;
    probe.visible_group_count = m_d->visible_group_count;
    probe.substitution = substitution;
    if (m_d->flags & REGEX_EXPAND_ESCAPES)
        detail::expand_escapes(probe.substitution);
    detail::parse_substitution(probe);
    m_d->substitution.swap(probe.substitution);
    m_d->pieces.swap(probe.pieces);
    m_d->refers_to_groups = probe.refers_to_groups;
}

void basic_rpattern_base::swap_contents(basic_rpattern_base& other) noexcept { m_d.swap(other.m_d); }

bool basic_rpattern_base::prefers_recursion() const {
    if (m_d->mode == MATCH_RECURSIVE)
        return true;
    if (m_d->mode == MATCH_AUTO)
        return m_d->recursion_safe;
    return false;
}

std::uint32_t basic_rpattern_base::flags() const { return m_d->flags; }
std::uint32_t basic_rpattern_base::mode() const { return m_d->mode; }
std::uint32_t basic_rpattern_base::cgroups() const { return m_d->visible_group_count; }
std::uint32_t basic_rpattern_base::min_width() const { return m_d->min_width; }
std::uint32_t basic_rpattern_base::max_width() const { return m_d->max_width; }
const std::string& basic_rpattern_base::get_pat() const { return m_d->pattern; }
const std::string& basic_rpattern_base::get_subst() const { return m_d->substitution; }
void basic_rpattern_base::set_step_limit(std::uint64_t steps) { m_d->step_limit = steps; }
std::uint64_t basic_rpattern_base::step_limit() const { return m_d->step_limit; }

bool basic_rpattern::match(std::string_view subject, basic_match_results& results, std::size_t pos,
                           std::size_t len) const {
    results.m_subject = subject;
    results.m_aborted = false;
    results.m_groups.clear();
    if (pos > subject.size())
        return false;
    const pos_t base = non_null(subject.data());
    match_state st = search_state(base, pos, pos, search_end(subject.size(), pos, len), false);
    const match_outcome outcome = match_into(*m_d, st, base, results.m_groups);
    // A failed search still reports every visible group, as not taking part.
    if (outcome != match_outcome::matched)
        results.m_groups.resize(m_d->visible_group_count);
    results.m_aborted = outcome == match_outcome::aborted;
    return outcome == match_outcome::matched;
}

std::uint32_t basic_rpattern::substitute(std::string& subject, basic_subst_results& results, std::size_t pos,
                                         std::size_t len) const {
    const pattern_data& d = *m_d;
    results.m_groups.clear();
    results.m_aborted = false;
    results.m_subject = {};
    // Group offsets need a text that the replacements do not shift. The copy is spared only when
    // the replacement uses no groups and the results keep none; in_use is then subject itself.
    const bool private_copy = d.refers_to_groups || !(d.flags & REGEX_DROP_GROUPS);
    results.m_uses_backup = private_copy;
    if (private_copy)
        results.m_backup = subject;
    else
        results.m_backup.clear();
    const std::string& in_use = private_copy ? results.m_backup : subject;
    if (pos > in_use.size())
        return 0;

    std::size_t end_offset = search_end(in_use.size(), pos, len);

    // Takes data() afresh on each call, as a splice may reallocate the subject.
    auto state_for = [&](std::size_t search_offset, std::size_t end_off, bool no_empty) {
        return search_state(non_null(in_use.data()), pos, search_offset, end_off, no_empty);
    };

    std::uint32_t count = 0;
    std::vector<backref_tag> groups;
    if (!(d.flags & REGEX_ALL_MATCHES)) {
        match_state st = state_for(pos, end_offset, false);
        const match_outcome outcome = match_into(d, st, non_null(in_use.data()), groups);
        results.m_aborted = outcome == match_outcome::aborted;
        if (outcome == match_outcome::matched) {
            count = 1;
            const backref_tag whole = groups[0];
            detail::splice_substitution(subject, in_use, groups, d, whole.first, whole.length());
            results.m_groups = std::move(groups);
        }
    } else {
        std::vector<backref_tag> collected;
        // How far subject has drifted from the copy. Replacing each X of "aXbXc" by "YY" makes
        // shift 1 after the first, so the second match, at 3 in the copy, is spliced at 4. A
        // shorter replacement wraps shift, and adding it to an offset wraps back to the right
        // place.
        std::size_t shift = 0;
        std::size_t search_offset = pos;
        bool no_empty = false;
        // One step budget for the whole substitution: a pattern that is
        // cheap per match but matches at every position of a long subject
        // is as much a runaway as one slow match.
        std::uint64_t spent = 0;
        for (;;) {
            match_state st = state_for(search_offset, end_offset, no_empty);
            st.steps = spent;
            const match_outcome outcome = match_into(d, st, non_null(in_use.data()), groups);
            spent = st.steps;
            if (outcome == match_outcome::aborted)
                results.m_aborted = true;
            if (outcome != match_outcome::matched)
                break;
            ++count;
            const backref_tag whole = groups[0];
            const std::size_t inserted =
                detail::splice_substitution(subject, in_use, groups, d, whole.first + shift, whole.length());
            if (private_copy) {
                search_offset = whole.second;
                shift += inserted - whole.length();
                // Three matches with two visible groups each give 3 entries, 6 entries, or the 2
                // of the last match. groups cannot serve for this after the loop, as the final
                // failed search clears it.
                if (d.flags & REGEX_KEEP_WHOLE_MATCHES)
                    collected.push_back(whole);
                else if (d.flags & REGEX_KEEP_ALL_GROUPS)
                    collected.insert(collected.end(), groups.begin(), groups.end());
                else
                    collected.swap(groups);
            } else {
                // Resumes behind the inserted text, so a replacement is not searched again. The
                // range end moves by the change in length: end 3, match length 1 and 2 inserted
                // give 4.
                search_offset = whole.first + inserted;
                end_offset = end_offset + inserted - whole.length();
            }
            // The next search starts where an empty match stood; without this flag it would find
            // the same one again and the loop would not end.
            no_empty = whole.length() == 0;
        }
        if (private_copy)
            results.m_groups = std::move(collected);
    }
    // The copy can exist just because the replacement refers to groups; what was collected then is
    // dropped here.
    if (d.flags & REGEX_DROP_GROUPS)
        results.m_groups.clear();
    results.m_subject = results.subject();
    return count;
}

} // namespace regex
