// Word-list matching of the spam pass.
#include "core/config/FilterLists.h"

#include "core/FormatResourceMessage.h"
#include "core/codec/EncodedWords.h"
#include "core/text/AsciiCase.h"
#include "core/text/UnicodeFold.h"

#include <algorithm>

namespace {

constexpr std::int64_t kLargestSearchedBody = 50000;

using kavrin::LowerAscii;

} // namespace

const std::array<FilterLists::ListInfo, 6>& FilterLists::Lists()
{
    static const std::array<ListInfo, 6> kLists = {{
        {"Sender", &FilterLists::Sender},
        {"Recipient", &FilterLists::Recipient},
        {"Subject", &FilterLists::Subject},
        {"Text", &FilterLists::Text},
        {"Attachementname", &FilterLists::Attachementname},
        {"Header", &FilterLists::Header},
    }};
    return kLists;
}

void FilterLists::Clear()
{
    for (const auto& info : Lists())
        (this->*info.list).clear();
}

bool FilterLists::Match(MessageFacts& message, std::string& reason) const
{
    // The header facts are decoded and folded once, as a reader sees them
    // (encoded words, Latin-1 text, any case), and only for a list with an
    // entry to compare (most lists are empty, and this runs twice for every
    // mail); the file searches run per entry.
    const auto asRead = [](std::string_view text) { return kavrin::FoldForMatch(kavrin::DecodeEncodedWords(text)); };
    const auto asked = [](const std::vector<std::string>& list) {
        return std::any_of(list.begin(), list.end(), [](const std::string& entry) { return !entry.empty(); });
    };
    const std::string sender = asked(Sender) ? asRead(message.SenderText()) : std::string();
    const std::string recipients = asked(Recipient) ? asRead(message.RecipientText()) : std::string();
    // The subject as written is read from the mail's file.
    const std::string subject = asked(Subject) ? asRead(message.SubjectAsWritten()) : std::string();
    const std::string attachments = asked(Attachementname) ? asRead(message.AttachmentNamesText()) : std::string();

    enum class Test { Field, Body, Header };
    struct Rule {
        const std::vector<std::string>* entries;
        int reasonId;
        Test test;
        const std::string* field;
    };
    const Rule rules[] = {
        {&Sender, TextId::RuleSenderContains, Test::Field, &sender},
        {&Recipient, TextId::RuleRecipientContains, Test::Field, &recipients},
        {&Subject, TextId::RuleSubjectContains, Test::Field, &subject},
        {&Text, TextId::RuleBodyContains, Test::Body, nullptr},
        {&Attachementname, TextId::RuleAttachmentNameContains, Test::Field, &attachments},
        {&Header, TextId::RuleHeaderContains, Test::Header, nullptr},
    };
    for (const Rule& rule : rules) {
        for (const std::string& entry : *rule.entries) {
            if (entry.empty())
                continue; // an empty word would match every message
            const std::string lower = LowerAscii(entry);
            const std::string folded = kavrin::FoldForMatch(entry);
            bool hit = false;
            switch (rule.test) {
            case Test::Field: hit = rule.field->find(folded) != std::string::npos; break;
            // The size is asked again for every entry: the file is read anew.
            case Test::Body: hit = message.GetSize() < kLargestSearchedBody && message.BodyContains(lower); break;
            case Test::Header: hit = message.HeaderContains(lower); break;
            }
            if (hit) {
                reason = FormatResourceMessage(rule.reasonId, rule.test == Test::Field ? folded : lower);
                return true;
            }
        }
    }
    return false;
}
