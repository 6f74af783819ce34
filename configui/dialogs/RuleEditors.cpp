// The rule and condition dialogs registered as the records' editors.
#include "configui/dialogs/RuleEditors.h"

#include "configui/dialogs/Dia_Rule.h"
#include "configui/dialogs/Dia_RuleIF.h"

#include <QApplication>

#include <algorithm>
#include <vector>

namespace kavrin::configui {

namespace {

// The objects alive, oldest first.
std::vector<const RuleEditors*>& Alive()
{
    // Built at the first call, so it exists for whichever RuleEditors comes first.
    static std::vector<const RuleEditors*> alive;
    return alive;
}

} // namespace

RuleEditors::RuleEditors(UiSeams& seams, QWidget* parent) : m_seams(seams), m_parent(parent)
{
    // Only the first object registers. The lambdas capture nothing and look up the newest object
    // at each call, so later objects need no registration of their own.
    if (Alive().empty()) {
        DisRule::SetEditor([](DisRule& working) { return Alive().back()->EditRule(working); });
        DisRuleIF::SetEditor([](DisRuleIF& working) { return Alive().back()->EditCondition(working); });
    }
    Alive().push_back(this);
}

RuleEditors::~RuleEditors()
{
    auto& alive = Alive();
    // Removed by value, since objects may go in any order: with A and B alive, A can go first and
    // B goes on editing.
    alive.erase(std::remove(alive.begin(), alive.end(), this), alive.end());
    if (alive.empty()) {
        DisRule::SetEditor(nullptr);
        DisRuleIF::SetEditor(nullptr);
    }
}

bool RuleEditors::EditRule(DisRule& working) const
{
    Dia_Rule dialog(working, m_seams, DialogParent());
    if (!m_seams.RunDialog(dialog))
        return false;
    // Reached only on OK; after Cancel the caller's record is untouched.
    working = dialog.m_rule;
    return true;
}

bool RuleEditors::EditCondition(DisRuleIF& working) const
{
    Dia_RuleIF dialog(working, m_seams, DialogParent());
    if (!m_seams.RunDialog(dialog))
        return false;
    working = dialog.m_condition;
    return true;
}

QWidget* RuleEditors::DialogParent() const
{
    // A condition opened from the rule dialog thus gets that dialog as its parent, not the page
    // beneath it.
    if (QWidget* open = QApplication::activeModalWidget())
        return open;
    // Null once the parent widget has been destroyed, as QPointer clears itself.
    return m_parent.data();
}

} // namespace kavrin::configui
