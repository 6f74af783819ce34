// The rule and condition dialogs registered as the records' editors.
#include "configui/dialogs/RuleEditors.h"

#include "configui/dialogs/Dia_Rule.h"
#include "configui/dialogs/Dia_RuleIF.h"

#include <QApplication>

namespace kavrin::configui {

RuleEditors::RuleEditors(UiSeams& seams, QWidget* parent) : m_seams(seams), m_parent(parent)
{
    DisRule::SetEditor([this](DisRule& working) {
        Dia_Rule dialog(working, m_seams, DialogParent());
        if (!m_seams.RunDialog(dialog))
            return false;
        working = dialog.m_rule;
        return true;
    });
    DisRuleIF::SetEditor([this](DisRuleIF& working) {
        Dia_RuleIF dialog(working, m_seams, DialogParent());
        if (!m_seams.RunDialog(dialog))
            return false;
        working = dialog.m_condition;
        return true;
    });
}

RuleEditors::~RuleEditors()
{
    DisRule::SetEditor(nullptr);
    DisRuleIF::SetEditor(nullptr);
}

QWidget* RuleEditors::DialogParent() const
{
    if (QWidget* open = QApplication::activeModalWidget())
        return open;
    return m_parent.data();
}

} // namespace kavrin::configui
