// Evaluation, actions, text form and editing of distribution rules.
#include "core/config/DisRule.h"

#include "core/FormatResourceMessage.h"
#include "core/text/AsciiCase.h"
#include "core/config/ConfigTokens.h"

using kavrin::LowerAscii;

namespace {

// Built on first use, so SetEditor works even during static initialisation. Until an editor is
// set, EditInDialog returns false.
DisRuleIF::Editor& ConditionEditor()
{
    static DisRuleIF::Editor editor;
    return editor;
}

DisRule::Editor& RuleEditor()
{
    static DisRule::Editor editor;
    return editor;
}

// Only the field is lowered here; the caller must pass the parameter in lower case already. An
// empty parameter is found in every field.
bool Contains(const std::string& field, const std::string& lowerParameter)
{
    return LowerAscii(field).find(lowerParameter) != std::string::npos;
}

} // namespace

// ---- condition --------------------------------------------------------------

bool DisRuleIF::Evaluate(MessageFacts& message) const
{
    const std::string parameter = LowerAscii(IF_Parameter);
    bool result = false;
    switch (IFtype) {
    case 0: result = Contains(message.RecipientText(), parameter); break;
    case 1: result = Contains(message.SenderText(), parameter); break;
    case 2: result = Contains(message.SubjectText(), parameter); break;
    case 3: result = Contains(message.AttachmentNamesText(), parameter); break;
    case 4:
        // The limit counts units of 1024 bytes: with 64, a message of 65536 bytes or more is not
        // searched. The wide cast keeps limits from 2097152 upwards from overflowing int.
        if (CheckTextIfSmaller &&
            message.GetSize() >= static_cast<std::int64_t>(CheckTextIfSmallerThan) * 1024)
            result = false; // too large to search; an inverted condition holds
        else
            result = message.BodyContains(parameter);
        break;
    case 5: result = message.HeaderContains(parameter); break;
    default: result = false; break;
    }
    // Inversion comes last, so it also turns the false of an unknown IFtype into true.
    return Invert ? !result : result;
}

// The parameter appears in lower case, as it is compared: "Invoice" with IFtype 2 gives 'invoice'
// in SUBJECT. Invert and the size limit are not part of the description.
std::string DisRuleIF::Describe() const
{
    const char* where = nullptr;
    switch (IFtype) {
    case 0: where = "' in TO"; break;
    case 1: where = "' in FROM"; break;
    case 2: where = "' in SUBJECT"; break;
    case 3: where = "' in FILENAME"; break;
    case 4: where = "' in text"; break;
    case 5: where = "' in mail header"; break;
    default: return "?";
    }
    return "'" + LowerAscii(IF_Parameter) + where;
}

// The token order is the stored format and must match FromText. IFtype 2, "a;b", not inverted,
// with a limit of 64 switched on, becomes "2;a?sb;0;1;64;".
void DisRuleIF::ToText(ConfigTokenWriter& out) const
{
    out.Int(IFtype);
    out.String(IF_Parameter);
    out.Bool(Invert);
    out.Bool(CheckTextIfSmaller);
    out.Int(CheckTextIfSmallerThan);
}

std::string DisRuleIF::ToText() const
{
    ConfigTokenWriter out;
    ToText(out);
    return out.Take();
}

void DisRuleIF::FromText(ConfigTokenReader& in, int version)
{
    IFtype = in.Int();
    IF_Parameter = in.Token();
    Invert = in.Bool();
    // Texts below version 17 hold three tokens per condition. Reading two more would swallow the
    // start of the next condition and shift everything after it; the members keep the values they
    // had instead.
    if (version >= 17) {
        CheckTextIfSmaller = in.Bool();
        CheckTextIfSmallerThan = in.Int();
    }
}

bool DisRuleIF::EditInDialog()
{
    const Editor& editor = ConditionEditor();
    if (!editor)
        return false;
    // The editor changes a copy, so a cancelled dialog leaves this condition as it was.
    DisRuleIF working = *this;
    if (!editor(working))
        return false;
    *this = working;
    return true;
}

void DisRuleIF::SetEditor(Editor editor) { ConditionEditor() = std::move(editor); }

// ---- rule -------------------------------------------------------------------

bool DisRule::Apply(MessageFacts& message, std::string& logText,
                    const MessageCopySink& appendCopy) const
{
    logText.clear();
    const bool all = connected_by == 1;
    // Starting from "all" makes a rule without conditions match every message when connected_by is
    // 1, and none otherwise.
    bool matched = all;
    // Every condition is evaluated, also after the result is settled.
    for (const auto& condition : IFs) {
        // An empty pointer counts as a condition that does not hold, so it defeats an "all" rule
        // and adds nothing to an "any" rule.
        const bool holds = condition && condition->Evaluate(message);
        matched = all ? (matched && holds) : (matched || holds);
    }
    if (!matched)
        return false;

    switch (THEN) {
    case 0:
        message.RedirectTo(THEN_Parameter);
        logText = FormatResourceMessage(TextId::RuleRedirected, Name, THEN_Parameter);
        break;
    case 1: {
        std::unique_ptr<MessageFacts> copy = message.MakeCopyFor(THEN_Parameter);
        // The copy's ownership passes to the sink.
        if (copy && appendCopy)
            appendCopy(std::move(copy));
        logText = FormatResourceMessage(TextId::RuleSentCopy, Name, THEN_Parameter);
        break;
    }
    case 2:
        message.MarkForDeletion();
        logText = FormatResourceMessage(TextId::RuleDeleted, Name);
        break;
    default: break;
    }
    return Stop_Rule_Processing_here;
}

void DisRule::ToText(ConfigTokenWriter& out) const
{
    out.String(Name);
    out.Int(connected_by);
    out.Int(THEN);
    out.String(THEN_Parameter);
    out.Bool(Stop_Rule_Processing_here);
    // An empty pointer is written as a default condition, because the count in front already
    // includes it; skipping it would make the reader take the tokens that follow for a condition.
    out.WriteCountedList(IFs, [&](const auto& condition) { (condition ? *condition : DisRuleIF{}).ToText(out); });
}

std::string DisRule::ToText() const
{
    ConfigTokenWriter out;
    ToText(out);
    return out.Take();
}

void DisRule::FromText(ConfigTokenReader& in, int version)
{
    Name = in.Token();
    connected_by = in.Int();
    THEN = in.Int();
    THEN_Parameter = in.Token();
    // Texts before version 7 have no such token, and their rules read as stopping after a match.
    Stop_Rule_Processing_here = version >= 7 ? in.Bool() : true;
    IFs.clear();
    in.ReadCountedList([&] {
        // Each entry gets a new object, so conditions shared with another copy of the rule are not
        // overwritten, and members an older text lacks start from their defaults.
        auto condition = std::make_shared<DisRuleIF>();
        condition->FromText(in, version);
        IFs.push_back(std::move(condition));
    });
}

bool DisRule::EditInDialog()
{
    const Editor& editor = RuleEditor();
    if (!editor)
        return false;
    DisRule working = *this; // shares the conditions, as the dialog expects
    if (!editor(working))
        return false;
    *this = working;
    return true;
}

void DisRule::SetEditor(Editor editor) { RuleEditor() = std::move(editor); }

// Plain assignment copies only the pointers, so a condition changed through one rule would change
// in the other too. Here each condition is cloned, and empty pointers stay empty.
DisRule DisRule::DeepCopy() const
{
    DisRule copy = *this;
    for (auto& condition : copy.IFs)
        if (condition)
            condition = std::make_shared<DisRuleIF>(*condition);
    return copy;
}

bool DisRule::operator==(const DisRule& other) const
{
    // Comparing the list sizes here is what lets the loop below index both lists with one counter.
    if (Name != other.Name || connected_by != other.connected_by || THEN != other.THEN ||
        THEN_Parameter != other.THEN_Parameter ||
        Stop_Rule_Processing_here != other.Stop_Rule_Processing_here ||
        IFs.size() != other.IFs.size())
        return false;
    for (std::size_t i = 0; i < IFs.size(); ++i) {
        // Conditions compare by value, not by pointer, so a deep copy equals its source. An empty
        // pointer equals a default condition, matching what ToText writes for it.
        const DisRuleIF none;
        const DisRuleIF& a = IFs[i] ? *IFs[i] : none;
        const DisRuleIF& b = other.IFs[i] ? *other.IFs[i] : none;
        if (!(a == b))
            return false;
    }
    return true;
}
