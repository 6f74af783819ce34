// A radio choice that may show none checked.
#include "configui/framework/RadioGroup.h"

#include <QRadioButton>

namespace kavrin::configui {

RadioGroup::RadioGroup(QObject* owner) : group_(new QButtonGroup(owner)) { group_->setExclusive(true); }

void RadioGroup::Add(QRadioButton* button)
{
    group_->addButton(button, static_cast<int>(buttons_.size()));
    buttons_.push_back(button);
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
    for (std::size_t i = 0; i < buttons_.size(); ++i)
        if (buttons_[i]->isChecked())
            return static_cast<int>(i);
    return -1;
}

void RadioGroup::SetIndex(int index)
{
    // An exclusive group keeps one button checked; uncheck with it off.
    group_->setExclusive(false);
    for (std::size_t i = 0; i < buttons_.size(); ++i)
        buttons_[i]->setChecked(static_cast<int>(i) == index);
    group_->setExclusive(true);
}

void RadioGroup::OnClicked(std::function<void()> handler)
{
    QObject::connect(group_, &QButtonGroup::buttonClicked, group_,
                     [handler = std::move(handler)](QAbstractButton*) { handler(); });
}

} // namespace kavrin::configui
