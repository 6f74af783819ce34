// Registry form of distribution rules: a rule's values in its key, each
// condition in the numbered subkeys "1" to nRuleIFs.
#include "core/config/DisRule.h"

#include "core/config/StoredValues.h"
#include "core/registry/ccRegistry_Key.h"

#include <optional>
#include <string>

namespace {

using kavrin::config::StoredValues;

// The cast to unsigned and back keeps negative numbers: -1 goes through the registry number as
// 4294967295 and comes back as -1. SaveToRegistry casts the same way.
int ReadInt(StoredValues& values, std::string_view name, int defaultValue)
{
    return static_cast<int>(values.Number(name, static_cast<std::uint32_t>(defaultValue)));
}

// A stored number other than 0 reads as true; saving writes 1 or 0.
bool ReadBool(StoredValues& values, std::string_view name, bool defaultValue)
{
    return values.Number(name, defaultValue ? 1 : 0) != 0;
}

} // namespace

// Hands over to the StoredValues constructor, so value names and defaults are kept in one place
// for both ways of loading.
DisRuleIF::DisRuleIF(ccRegistry_Key& key)
{
    StoredValues values(key, {}, nullptr);
    *this = DisRuleIF(values);
}

// The defaults for missing values differ from those of a new object: an empty key gives type 0
// with "unknown", while DisRuleIF{} has type 2 and an empty parameter.
DisRuleIF::DisRuleIF(StoredValues& values)
{
    IFtype = ReadInt(values, "IFtype", 0);
    IF_Parameter = values.Text("IF_Parameter", "unknown");
    Invert = ReadBool(values, "Invert", false);
    CheckTextIfSmaller = ReadBool(values, "CheckTextIfSmaller", false);
    CheckTextIfSmallerThan = ReadInt(values, "CheckTextIfSmallerThan", 0);
}

void DisRuleIF::SaveToRegistry(ccRegistry_Key& key) const
{
    key.SetValue(ccRegistry_Value("IFtype", static_cast<std::uint32_t>(IFtype)));
    key.SetValue(ccRegistry_Value("IF_Parameter", std::string_view(IF_Parameter)));
    key.SetValue(ccRegistry_Value("Invert", static_cast<std::uint32_t>(Invert ? 1 : 0)));
    key.SetValue(ccRegistry_Value("CheckTextIfSmaller", static_cast<std::uint32_t>(CheckTextIfSmaller ? 1 : 0)));
    key.SetValue(ccRegistry_Value("CheckTextIfSmallerThan", static_cast<std::uint32_t>(CheckTextIfSmallerThan)));
}

DisRule::DisRule(ccRegistry_Key& key)
{
    StoredValues values(key, {}, nullptr);
    *this = DisRule(values);
}

DisRule::DisRule(StoredValues& values)
{
    Name = values.Text("Name", "noname");
    // A missing value reads as 0, any condition suffices, whereas a newly made rule starts with 1,
    // all must hold.
    connected_by = ReadInt(values, "connected_by", 0);
    THEN = ReadInt(values, "THEN", 0);
    THEN_Parameter = values.Text("THEN_Parameter", "");
    Stop_Rule_Processing_here = ReadBool(values, "Stop_Rule_Processing_here", true);
    const int count = static_cast<int>(values.Count("nRuleIFs", values.NumberedSubkeys()));
    for (int i = 1; i <= count; ++i) {
        // A condition key missing below the count is created and reads as
        // all defaults.
        std::optional<StoredValues> condition = values.Subkey(std::to_string(i));
        // A subkey that yields nothing is passed over, so IFs can end up shorter than count; the
        // order of the others is kept.
        if (!condition)
            continue;
        IFs.push_back(std::make_shared<DisRuleIF>(*condition));
        condition->ReportUnknownNames();
    }
}

void DisRule::SaveToRegistry(ccRegistry_Key& key) const
{
    key.SetValue(ccRegistry_Value("Name", std::string_view(Name)));
    key.SetValue(ccRegistry_Value("connected_by", static_cast<std::uint32_t>(connected_by)));
    key.SetValue(ccRegistry_Value("THEN", static_cast<std::uint32_t>(THEN)));
    key.SetValue(ccRegistry_Value("THEN_Parameter", std::string_view(THEN_Parameter)));
    key.SetValue(ccRegistry_Value("Stop_Rule_Processing_here",
                                  static_cast<std::uint32_t>(Stop_Rule_Processing_here ? 1 : 0)));
    int n = 0;
    // A null entry is saved as a default condition, so subkey numbers stay in step with list
    // positions.
    for (const auto& condition : IFs) {
        ccRegistry_Key child;
        // Counted before the key is opened: if the second of three conditions gets no key, the
        // third still goes to "3".
        ++n;
        if (!child.OpenFrom(key.GetHKEY()) || !child.CreateKey(std::to_string(n)))
            continue;
        (condition ? *condition : DisRuleIF{}).SaveToRegistry(child);
    }
    key.SetValue(ccRegistry_Value("nRuleIFs", static_cast<std::uint32_t>(IFs.size())));
}
