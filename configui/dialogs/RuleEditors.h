// RuleEditors: while an object lives, the rule and condition records of
// the configuration are edited in Dia_Rule and Dia_RuleIF (what
// DisRule::EditInDialog and DisRuleIF::EditInDialog open). Each dialog runs
// through the seams, over the dialog open at the time or else the given
// parent. The records are edited by the newest object still alive, so one
// that comes and goes meanwhile (a page built only to be measured) takes
// nothing from the others; when the last one goes, the records have no
// editor again. Objects live on the GUI thread only.
#pragma once

#include <QPointer>
#include <QWidget>

class DisRule;
class DisRuleIF;

namespace kavrin::configui {

class UiSeams;

class RuleEditors {
public:
    RuleEditors(UiSeams& seams, QWidget* parent);
    ~RuleEditors();
    RuleEditors(const RuleEditors&) = delete;
    RuleEditors& operator=(const RuleEditors&) = delete;

private:
    [[nodiscard]] QWidget* DialogParent() const;
    bool EditRule(DisRule& working) const;
    bool EditCondition(DisRuleIF& working) const;

    UiSeams& m_seams;
    QPointer<QWidget> m_parent;
};

} // namespace kavrin::configui
