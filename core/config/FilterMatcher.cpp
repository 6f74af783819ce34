// Word-list matching of the spam pass.
#include "core/config/FilterMatcher.h"

#include "core/FormatResourceMessage.h"
#include "core/codec/EncodedWords.h"
#include "core/text/UnicodeFold.h"

#include <optional>

namespace {

constexpr std::int64_t kLargestSearchedBody = 50000;

// The lists' order in FilterLists::Lists().
enum ListIndex { kSender, kRecipient, kSubject, kText, kAttachmentName, kHeader };

std::optional<std::size_t> FirstInBody(MessageFacts& message, const kavrin::WordSetSearch& search)
{
    if (message.GetSize() >= kLargestSearchedBody)
        return std::nullopt;
    return search.FirstHeld(kavrin::FoldForMatch(message.BodyAsRead(kLargestSearchedBody)));
}

// Field by field; an entry found in a later field still wins over one
// further down the list found earlier.
std::optional<std::size_t> FirstInHeader(MessageFacts& message, const kavrin::WordSetSearch& search)
{
    std::optional<std::size_t> first;
    message.ForEachHeaderField([&](std::string_view field) {
        const std::string text = kavrin::FoldForMatch(kavrin::DecodeEncodedWords(field));
        if (const auto found = search.FirstHeld(text, first.value_or(static_cast<std::size_t>(-1))))
            first = found;
        return first != 0u;
    });
    return first;
}

} // namespace

FilterMatcher::FilterMatcher(const FilterLists& lists)
{
    const auto& infos = FilterLists::Lists();
    for (std::size_t i = 0; i < infos.size(); ++i) {
        CompiledList& compiled = m_lists[i];
        for (const std::string& entry : lists.*infos[i].list) {
            if (entry.empty())
                continue; // an empty word would match every message
            compiled.entries += kavrin::FoldForMatch(entry);
            compiled.ends.push_back(static_cast<std::uint32_t>(compiled.entries.size()));
        }
        compiled.entries.shrink_to_fit();
        compiled.ends.shrink_to_fit();
        std::vector<std::string_view> words;
        words.reserve(compiled.ends.size());
        for (std::size_t n = 0; n < compiled.ends.size(); ++n)
            words.push_back(compiled.Entry(n));
        compiled.search = kavrin::WordSetSearch(words);
    }
}

std::string_view FilterMatcher::CompiledList::Entry(std::size_t index) const
{
    const std::uint32_t begin = index == 0 ? 0 : ends[index - 1];
    return std::string_view(entries).substr(begin, ends[index] - begin);
}

bool FilterMatcher::Match(MessageFacts& message, std::string& reason) const
{
    // Every text is compared as a reader sees it: encoded words and
    // transfer encodings decoded, 8-bit text in its charset (else UTF-8 or
    // Windows-1252), any case.
    const auto asRead = [this](ListIndex list, auto&& text) {
        return m_lists[list].Empty() ? std::string() : kavrin::FoldForMatch(kavrin::DecodeEncodedWords(text()));
    };
    const std::string sender = asRead(kSender, [&] { return message.SenderText(); });
    const std::string recipients = asRead(kRecipient, [&] { return message.RecipientText(); });
    // The subject as written is read from the mail's file.
    const std::string subject = asRead(kSubject, [&] { return message.SubjectAsWritten(); });
    const std::string attachments = asRead(kAttachmentName, [&] { return message.AttachmentNamesText(); });

    const struct {
        ListIndex list;
        int reasonId;
        const std::string* field; // none: the body or the header, read from the file
    } rules[] = {
        {kSender, TextId::RuleSenderContains, &sender},
        {kRecipient, TextId::RuleRecipientContains, &recipients},
        {kSubject, TextId::RuleSubjectContains, &subject},
        {kText, TextId::RuleBodyContains, nullptr},
        {kAttachmentName, TextId::RuleAttachmentNameContains, &attachments},
        {kHeader, TextId::RuleHeaderContains, nullptr},
    };
    for (const auto& rule : rules) {
        const CompiledList& list = m_lists[rule.list];
        if (list.Empty())
            continue;
        const std::optional<std::size_t> hit = rule.field ? list.search.FirstHeld(*rule.field)
                                               : rule.list == kText ? FirstInBody(message, list.search)
                                                                    : FirstInHeader(message, list.search);
        if (hit) {
            reason = FormatResourceMessage(rule.reasonId, std::string(list.Entry(*hit)));
            return true;
        }
    }
    return false;
}
