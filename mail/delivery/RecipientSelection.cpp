/*
 * Selects and rewrites recipient addresses by plain string work, without touching the message or
 * the connection. The functions do not call one another, so the caller sets their order. The one
 * thing that outlives a call is the set of patterns that failed to compile: FilterRecipient reads
 * it before each run and adds to it when a run throws, and a mutex guards both.
 */
#include "mail/delivery/RecipientSelection.h"

#include "core/FormatResourceMessage.h"
#include "core/text/AsciiCase.h"
#include "core/config/Kavrin_Configuration.h"
#include "mail/delivery/DeliveryConstants.h"
#include "mail/message/FilterAddress.h"
#include "mail/message/MessageText.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <stdexcept>

namespace kavrin::delivery {

namespace {

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && message_text::IsSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && message_text::IsSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// Patterns found not to compile, for the whole process.
std::mutex g_badPatternLock;
// Keyed by the pattern's text and never emptied, so a changed pattern is tried afresh while the
// old text stays barred.
std::set<std::string> g_badPatterns;

bool IsBadPattern(const std::string& pattern)
{
    std::lock_guard guard(g_badPatternLock);
    return g_badPatterns.count(pattern) != 0;
}

void MarkBadPattern(const std::string& pattern, const std::string& reason, const LogFunction& log)
{
    {
        std::lock_guard guard(g_badPatternLock);
        // The insert decides who reports: of two threads failing on one pattern, only one gets
        // true. The lock ends before the log call, so a slow logger holds up nobody.
        if (!g_badPatterns.insert(pattern).second)
            return;
    }
    if (log)
        log(FormatResourceMessage(TextId::BadFilterPattern, pattern, reason));
}

} // namespace

std::string AcceptedAddress(std::string_view address, const std::vector<std::string>& domains)
{
    const std::string lower = LowerAscii(Trim(address));
    // Whether "@" and the domain stand at `at` (the domain in any case).
    const auto atDomain = [&lower](std::size_t at, std::string_view domain) {
        return lower[at] == '@' && EqualsIgnoringAsciiCase(std::string_view(lower).substr(at + 1, domain.size()), domain);
    };
    for (const auto& entry : domains) {
        // The first "@" and domain in the address is its end, with
        // something before it.
        const std::string_view domain = Trim(entry);
        if (lower.size() < domain.size() + 2)
            continue;
        const std::size_t end = lower.size() - domain.size() - 1;
        if (!atDomain(end, domain))
            continue;
        bool first = true;
        for (std::size_t at = lower.find('@'); first && at < end; at = lower.find('@', at + 1))
            first = !atDomain(at, domain);
        if (first)
            return lower;
    }
    return {};
}

std::string FilterRecipient(std::string_view address, const Kavrin_Configuration& config, const LogFunction& log,
                            const AddressFilter& filter)
{
    const AddressFilter run = filter ? filter : AddressFilter(&FilterAddress);
    const std::string& start = config.Filter_Recipient_Start;
    const std::string& end = config.Filter_Recipient_End;
    bool startOn = config.Enable_Filter_Recipient_Start && !IsBadPattern(start);
    bool endOn = config.Enable_Filter_Recipient_End && !IsBadPattern(end);
    try {
        return run(address, startOn, start, endOn, end);
    } catch (const std::invalid_argument&) {
        // A pattern did not compile: find out which, one at a time.
    }
    // Each pattern runs alone, so an exception can only be its own; the result is discarded.
    if (startOn) {
        try {
            (void)run(address, true, start, false, end);
        } catch (const std::invalid_argument& e) {
            MarkBadPattern(start, e.what(), log);
            startOn = false;
        }
    }
    if (endOn) {
        try {
            (void)run(address, false, start, true, end);
        } catch (const std::invalid_argument& e) {
            MarkBadPattern(end, e.what(), log);
            endOn = false;
        }
    }
    // Runs even with both patterns dropped, then with both switches off.
    return run(address, startOn, start, endOn, end);
}

void DropRepeatedAddresses(std::vector<std::string>& addresses)
{
    // Kept where they are, in front of `kept`: no second list.
    auto kept = addresses.begin();
    for (auto& a : addresses) {
        // Searches only the kept front, so moved-from strings behind it are never compared.
        if (std::find(addresses.begin(), kept, a) != kept)
            continue;
        // Until the first repeat `kept` is the element itself, and moving a string onto itself
        // could lose its text.
        if (&*kept != &a)
            *kept = std::move(a);
        ++kept;
    }
    addresses.erase(kept, addresses.end());
}

std::string ReplaceDomains(std::string_view address, const std::vector<std::shared_ptr<sExchanged_Domain>>& pairs)
{
    std::string result = LowerAscii(address);
    for (const auto& pair : pairs) {
        if (!pair)
            continue;
        const std::string from = "@" + LowerAscii(pair->OldDomain);
        const std::string to = "@" + pair->NewDomain;
        // Continues behind the inserted text; otherwise replacing "@a.de" by "@a.de.net" would
        // match its own result forever.
        for (std::size_t at = 0; (at = result.find(from, at)) != std::string::npos; at += to.size())
            result.replace(at, from.size(), to);
    }
    return result;
}

bool IsDuplicate(const SentMessageList& sentList, const std::string& messageId, const std::string& address)
{
    return messageId != "NO_INFO" && sentList.Contains(messageId, address);
}

bool IsRememberedMessageId(const std::string& messageId)
{
    // "NO_INFO" has 7 characters, so the length test alone would let it through.
    return messageId.size() > 5 && messageId != "NO_INFO";
}

} // namespace kavrin::delivery
