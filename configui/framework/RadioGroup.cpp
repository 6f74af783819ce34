// A radio choice that may show none checked.
#include "configui/framework/RadioGroup.h"

#include <QRadioButton>

namespace kavrin::configui {

// Pairs a QButtonGroup, which keeps the choice exclusive and reports clicks, with m_buttons, whose
// order defines the value that Index and SetIndex use.
RadioGroup::RadioGroup(QObject* owner) : m_group(new QButtonGroup(owner)) { m_group->setExclusive(true); }

void RadioGroup::Add(QRadioButton* button)
{
    // The size is read before push_back, so the first button gets id 0 and ids match positions in
    // m_buttons.
    m_group->addButton(button, static_cast<int>(m_buttons.size()));
    m_buttons.push_back(button);
}

QRadioButton* RadioGroup::Add(const char* utf8Text, int id, QWidget* parent)
{
    auto* button = new QRadioButton(QString::fromUtf8(utf8Text), parent);
    button->setObjectName(QString::number(id));
    Add(button);
    return button;
}

int RadioGroup::Index() const
{
    for (std::size_t i = 0; i < m_buttons.size(); ++i)
        if (m_buttons[i]->isChecked())
            return static_cast<int>(i);
    return -1;
}

void RadioGroup::SetIndex(int index)
{
    // An exclusive group keeps one button checked; uncheck with it off.
    m_group->setExclusive(false);
    // With three buttons, index 1 gives off, on, off; -1 matches no position and leaves all off.
    for (std::size_t i = 0; i < m_buttons.size(); ++i)
        m_buttons[i]->setChecked(static_cast<int>(i) == index);
    m_group->setExclusive(true);
}

void RadioGroup::OnClicked(std::function<void()> handler)
{
    // The signal follows clicks, not setChecked, so SetIndex does not run the handler. A further
    // call adds a handler beside the earlier one.
    QObject::connect(m_group, &QButtonGroup::buttonClicked, m_group,
                     [handler = std::move(handler)](QAbstractButton*) { handler(); });
}

} // namespace kavrin::configui
