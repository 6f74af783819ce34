// RuleEditors: while an object lives, the rule and condition records of
// the configuration are edited in Dia_Rule and Dia_RuleIF (what
// DisRule::EditInDialog and DisRuleIF::EditInDialog open). Each dialog runs
// through the seams, over the dialog open at the time or else the given
// parent. When the object goes, the records have no editor again.
#pragma once

#include <QPointer>
#include <QWidget>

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

    UiSeams& m_seams;
    QPointer<QWidget> m_parent;
};

} // namespace kavrin::configui
