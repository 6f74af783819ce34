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

// The first entry (in list order) that the folded text holds.
std::optional<std::size_t> FirstFound(const std::vector<std::string>& entries, std::string_view text,
                                      std::size_t before)
{
    for (std::size_t i = 0; i < before; ++i)
        if (text.find(entries[i]) != std::string_view::npos)
            return i;
    return std::nullopt;
}

std::optional<std::size_t> FirstInBody(MessageFacts& message, const std::vector<std::string>& entries)
{
    if (message.GetSize() >= kLargestSearchedBody)
        return std::nullopt;
    return FirstFound(entries, kavrin::FoldForMatch(message.BodyAsRead(kLargestSearchedBody)), entries.size());
}

// Field by field; an entry found in a later field still wins over one
// further down the list found earlier.
std::optional<std::size_t> FirstInHeader(MessageFacts& message, const std::vector<std::string>& entries)
{
    std::optional<std::size_t> first;
    message.ForEachHeaderField([&](std::string_view field) {
        const std::string text = kavrin::FoldForMatch(kavrin::DecodeEncodedWords(field));
        if (const auto found = FirstFound(entries, text, first.value_or(entries.size())))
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
        for (const std::string& entry : lists.*infos[i].list) {
            if (entry.empty())
                continue; // an empty word would match every message
            m_entries[i].push_back(kavrin::FoldForMatch(entry));
        }
    }
}

bool FilterMatcher::Match(MessageFacts& message, std::string& reason) const
{
    // Every text is compared as a reader sees it: encoded words and
    // transfer encodings decoded, 8-bit text in its charset (else UTF-8 or
    // Windows-1252), any case.
    const auto asRead = [this](ListIndex list, auto&& text) {
        return m_entries[list].empty() ? std::string() : kavrin::FoldForMatch(kavrin::DecodeEncodedWords(text()));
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
        const std::vector<std::string>& entries = m_entries[rule.list];
        if (entries.empty())
            continue;
        const std::optional<std::size_t> hit = rule.field ? FirstFound(entries, *rule.field, entries.size())
                                               : rule.list == kText ? FirstInBody(message, entries)
                                                                    : FirstInHeader(message, entries);
        if (hit) {
            reason = FormatResourceMessage(rule.reasonId, entries[*hit]);
            return true;
        }
    }
    return false;
}
