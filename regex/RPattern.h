// basic_rpattern: a compiled Perl-syntax pattern with its substitution text.
// Built once from (pattern, substitution, flags, mode) it either compiles
// completely or throws regex::bad_regexpr and keeps nothing; afterwards it is
// read-only and may match and substitute any number of subjects. substitute()
// replaces the first match, or with REGEX_ALL_MATCHES every match left to
// right, in the caller's string and returns the number of replacements.
// A step limit (0 = none) bounds the work of one call: one match(), or one
// whole substitute() with all the searches its matches take. A search that
// reaches it finds nothing and reports aborted() in the results; what a
// substitution replaced before that stays replaced.
#pragma once

#include "regex/MatchResults.h"
#include "regex/RegexError.h"
#include "regex/RegexFlags.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace regex {

namespace detail {
struct pattern_data;
}

class basic_rpattern_base {
public:
    basic_rpattern_base(const std::string& pattern, const std::string& substitution,
                        std::uint32_t flags = NOFLAGS, std::uint32_t mode = MATCH_RECURSIVE);
    explicit basic_rpattern_base(const std::string& pattern, std::uint32_t flags = NOFLAGS,
                                 std::uint32_t mode = MATCH_RECURSIVE);
    basic_rpattern_base(basic_rpattern_base&&) noexcept;
    basic_rpattern_base& operator=(basic_rpattern_base&&) noexcept;
    virtual ~basic_rpattern_base();

    // Replace the whole pattern; on error this object is unchanged.
    void recompile(const std::string& pattern, const std::string& substitution, std::uint32_t flags = NOFLAGS,
                   std::uint32_t mode = MATCH_RECURSIVE);
    void recompile(const std::string& pattern, std::uint32_t flags = NOFLAGS, std::uint32_t mode = MATCH_RECURSIVE);
    // Replace only the substitution; on error this object is unchanged.
    void replace_substitution(const std::string& substitution);
    void swap_contents(basic_rpattern_base& other) noexcept;

    bool prefers_recursion() const;
    std::uint32_t flags() const;
    std::uint32_t mode() const;
    // Group 0 plus the capturing groups.
    std::uint32_t cgroups() const;
    std::uint32_t min_width() const;
    std::uint32_t max_width() const; // 0xFFFFFFFF: unbounded
    const std::string& get_pat() const;
    const std::string& get_subst() const;

    void set_step_limit(std::uint64_t steps);
    std::uint64_t step_limit() const;

protected:
    std::unique_ptr<detail::pattern_data> m_d;
};

class basic_rpattern : public basic_rpattern_base {
public:
    using basic_rpattern_base::basic_rpattern_base;

    // Searches subject[pos, pos + len); a pos past the end finds nothing.
    // The results refer to subject, which must outlive their use.
    bool match(std::string_view subject, basic_match_results& results, std::size_t pos = 0,
               std::size_t len = std::string::npos) const;

    std::uint32_t substitute(std::string& subject, basic_subst_results& results, std::size_t pos = 0,
                             std::size_t len = std::string::npos) const;
};

using rpattern = basic_rpattern;
using match_results = basic_match_results;
using subst_results = basic_subst_results;

} // namespace regex
