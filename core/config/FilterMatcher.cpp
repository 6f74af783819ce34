// Word-list matching of the spam pass.
#include "core/config/FilterMatcher.h"

#include "core/FormatResourceMessage.h"
#include "core/codec/EncodedWords.h"
#include "core/text/AsciiCase.h"
#include "core/text/UnicodeFold.h"

namespace {

constexpr std::int64_t kLargestSearchedBody = 50000;

// The lists' order in FilterLists::Lists().
enum ListIndex { kSender, kRecipient, kSubject, kText, kAttachmentName, kHeader };

} // namespace

FilterMatcher::FilterMatcher(const FilterLists& lists)
{
    const auto& infos = FilterLists::Lists();
    for (std::size_t i = 0; i < infos.size(); ++i) {
        for (const std::string& entry : lists.*infos[i].list) {
            if (entry.empty())
                continue; // an empty word would match every message
            m_entries[i].push_back({kavrin::LowerAscii(entry), kavrin::FoldForMatch(entry)});
        }
    }
}

bool FilterMatcher::Match(MessageFacts& message, std::string& reason) const
{
    // The header facts are decoded and folded once, as a reader sees them
    // (encoded words, Latin-1 text, any case), and only for a list with an
    // entry to compare; the file searches run per entry.
    const auto asRead = [this](ListIndex list, auto&& text) {
        return m_entries[list].empty() ? std::string() : kavrin::FoldForMatch(kavrin::DecodeEncodedWords(text()));
    };
    const std::string sender = asRead(kSender, [&] { return message.SenderText(); });
    const std::string recipients = asRead(kRecipient, [&] { return message.RecipientText(); });
    // The subject as written is read from the mail's file.
    const std::string subject = asRead(kSubject, [&] { return message.SubjectAsWritten(); });
    const std::string attachments = asRead(kAttachmentName, [&] { return message.AttachmentNamesText(); });

    enum class Test { Field, Body, Header };
    struct Rule {
        ListIndex list;
        int reasonId;
        Test test;
        const std::string* field;
    };
    const Rule rules[] = {
        {kSender, TextId::RuleSenderContains, Test::Field, &sender},
        {kRecipient, TextId::RuleRecipientContains, Test::Field, &recipients},
        {kSubject, TextId::RuleSubjectContains, Test::Field, &subject},
        {kText, TextId::RuleBodyContains, Test::Body, nullptr},
        {kAttachmentName, TextId::RuleAttachmentNameContains, Test::Field, &attachments},
        {kHeader, TextId::RuleHeaderContains, Test::Header, nullptr},
    };
    for (const Rule& rule : rules) {
        for (const Entry& entry : m_entries[rule.list]) {
            bool hit = false;
            switch (rule.test) {
            case Test::Field: hit = rule.field->find(entry.folded) != std::string::npos; break;
            // The size is asked again for every entry: the file is read anew.
            case Test::Body: hit = message.GetSize() < kLargestSearchedBody && message.BodyContains(entry.lower); break;
            case Test::Header: hit = message.HeaderContains(entry.lower); break;
            }
            if (hit) {
                reason = FormatResourceMessage(rule.reasonId, rule.test == Test::Field ? entry.folded : entry.lower);
                return true;
            }
        }
    }
    return false;
}
