// Distribution rules: DisRuleIF is one condition on a message, DisRule a set
// of conditions joined by "all" or "any" with one action (redirect, copy,
// delete) and a stop flag. Both know their registry form (a key the caller
// opened) and their configuration-text form.
//
// A copy of a rule shares its condition objects with the source (EditInDialog
// hands the editor such a copy, so an editor that changed a shared condition
// in place would change the rule even when cancelled; the rule dialog puts a
// changed condition in as a new object instead). The conditions are held by
// shared pointers, so whatever copy lives last frees them and nothing leaks.
//
// Editing opens a dialog that the user interface registers with SetEditor;
// without one (the service), EditInDialog changes nothing and returns false.
#pragma once

#include "core/config/MessageFacts.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class ccRegistry_Key;
class ConfigTokenReader;
namespace kavrin::config {
class StoredValues;
}
class ConfigTokenWriter;

class DisRuleIF {
public:
    bool Invert = false;
    // 0 recipient, 1 sender, 2 subject, 3 attachment name, 4 body, 5 header.
    int IFtype = 2;
    std::string IF_Parameter;
    // Body conditions only: search the body only below this many kilobytes.
    bool CheckTextIfSmaller = false;
    int CheckTextIfSmallerThan = 0;

    DisRuleIF() = default;
    // Loads from key (defaults: type 0, parameter "unknown", flags off).
    explicit DisRuleIF(ccRegistry_Key& key);
    // The same from a key's values as the configuration load reads them.
    explicit DisRuleIF(kavrin::config::StoredValues& values);

    void SaveToRegistry(ccRegistry_Key& key) const;
    // IFtype, IF_Parameter, Invert, CheckTextIfSmaller, CheckTextIfSmallerThan.
    void ToText(ConfigTokenWriter& out) const;
    std::string ToText() const;
    // The two size fields only from text version 17.
    void FromText(ConfigTokenReader& in, int version);

    // Whether the condition holds; exceptions of the message's queries pass.
    [[nodiscard]] bool Evaluate(MessageFacts& message) const;

    // "'" + lower-cased parameter + "' in TO" (FROM, SUBJECT, FILENAME,
    // text, mail header), or "?" for an unknown type.
    std::string Describe() const;

    // Lets the user edit a copy; copies it back and returns true on OK.
    [[nodiscard]] bool EditInDialog();
    using Editor = std::function<bool(DisRuleIF& working)>;
    static void SetEditor(Editor editor);

    bool operator==(const DisRuleIF&) const = default;
};

class DisRule {
public:
    std::string Name;
    std::vector<std::shared_ptr<DisRuleIF>> IFs;
    // 1: all conditions must hold; any other value: any one suffices.
    int connected_by = 1;
    // 0 redirect, 1 send a copy, 2 delete.
    int THEN = 0;
    std::string THEN_Parameter;
    bool Stop_Rule_Processing_here = true;

    DisRule() = default;
    // Loads from key, with its conditions from the subkeys "1" to nRuleIFs
    // (defaults: "noname", any, redirect, stop).
    explicit DisRule(ccRegistry_Key& key);
    // The same from a key's values as the configuration load reads them;
    // the conditions' keys report to the same findings.
    explicit DisRule(kavrin::config::StoredValues& values);

    void SaveToRegistry(ccRegistry_Key& key) const;
    void ToText(ConfigTokenWriter& out) const;
    std::string ToText() const;
    // Stop flag from text version 7; the conditions are replaced by new ones.
    void FromText(ConfigTokenReader& in, int version);

    // Evaluates every condition, and when the rule matches performs its
    // action; logText is set to the action's log line (empty when nothing
    // happened). A "copy" goes to appendCopy. True when the rule matched and
    // its stop flag is set. Exceptions of the message's queries pass.
    [[nodiscard]] bool Apply(MessageFacts& message, std::string& logText,
                             const MessageCopySink& appendCopy) const;

    // Lets the user edit a copy (which shares the conditions); copies it
    // back and returns true on OK.
    [[nodiscard]] bool EditInDialog();
    using Editor = std::function<bool(DisRule& working)>;
    static void SetEditor(Editor editor);

    // A copy with conditions of its own.
    DisRule DeepCopy() const;

    // Compares the fields and the conditions by value.
    bool operator==(const DisRule& other) const;
};
