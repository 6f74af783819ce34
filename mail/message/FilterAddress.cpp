#include "mail/message/FilterAddress.h"

#include "core/FormatResourceMessage.h"
#include "core/text/AsciiCase.h"
#include "mail/message/MessageLog.h"
#include "regex/RPattern.h"

#include <memory>
#include <mutex>

namespace {

// An address of at most 5000 bytes needs far fewer steps than this even
// with a clumsy pattern; a pattern that runs past it is catastrophic and
// would otherwise freeze the service thread.
constexpr std::uint64_t kStepBudget = 2'000'000;

// One configured pattern, compiled once per pattern text: a changed text is
// compiled at its next use, an unchanged one is never compiled again.
class CachedFilter {
public:
    explicit CachedFilter(const char* name) : m_name(name) {}

    // Deletes every match from text. Throws regex::bad_regexpr when the
    // pattern does not compile; the next call then tries again.
    void Apply(std::string& text, const std::string& patternText)
    {
        std::lock_guard guard(m_lock);
        if (!m_pattern || patternText != m_text) {
            auto compiled = std::make_unique<regex::basic_rpattern>(
                patternText, std::string(), regex::REGEX_IGNORE_CASE | regex::REGEX_ALL_MATCHES,
                regex::MATCH_RECURSIVE);
            compiled->set_step_limit(kStepBudget);
            m_pattern = std::move(compiled);
            m_text = patternText;
            m_reportedRunaway = false;
        }
        // The budget covers the whole substitution, whose earlier matches
        // are already deleted when it runs out: the address is then passed
        // on as the pattern found it, not half filtered.
        const std::string found = text;
        regex::basic_subst_results results;
        m_pattern->substitute(text, results, 0, std::string::npos);
        if (results.aborted()) {
            text = found;
            if (!m_reportedRunaway) {
                m_reportedRunaway = true;
                kavrin::ReportMessageError(FormatResourceMessage(TextId::AddressFilterStopped, m_name, patternText));
            }
        }
    }

private:
    const char* m_name;
    std::mutex m_lock;
    std::string m_text;
    std::unique_ptr<regex::basic_rpattern> m_pattern;
    bool m_reportedRunaway = false;
};

CachedFilter g_startFilter("start");
CachedFilter g_endFilter("end");

} // namespace

std::string FilterAddress(std::string_view text, bool startOn, const std::string& startPattern, bool endOn,
                          const std::string& endPattern)
{
    std::string result = kavrin::LowerAscii(text);
    if (startOn)
        g_startFilter.Apply(result, startPattern);
    if (endOn)
        g_endFilter.Apply(result, endPattern);
    return result;
}
