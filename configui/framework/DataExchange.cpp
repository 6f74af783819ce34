// Values to controls and back, with the field checks.
#include "configui/framework/DataExchange.h"

#include "configui/framework/QtText.h"
#include "configui/framework/RadioGroup.h"
#include "configui/logic/FieldChecks.h"

#include <QCheckBox>
#include <QLineEdit>

namespace kavrin::configui {

void DataExchange::Text(QLineEdit* edit, std::string& value)
{
    if (saving_)
        value = Utf8(edit->text());
    else
        edit->setText(Qs(value));
}

void DataExchange::Number(QLineEdit* edit, int& value)
{
    if (!saving_) {
        edit->setText(QString::number(value));
        return;
    }
    const auto number = ParseWholeNumber(Utf8(edit->text()));
    if (!number)
        Fail(edit, WholeNumberWarning());
    value = *number;
}

void DataExchange::Number(QLineEdit* edit, int& value, int min, int max)
{
    if (!saving_) {
        Number(edit, value);
        return;
    }
    const auto number = ParseWholeNumber(Utf8(edit->text()));
    if (!number || *number < min || *number > max)
        Fail(edit, RangeWarning(min, max));
    value = *number;
}

void DataExchange::Check(QCheckBox* box, int& flag)
{
    if (saving_)
        flag = box->isChecked() ? 1 : 0;
    else
        box->setChecked(flag != 0);
}

void DataExchange::Radio(RadioGroup& group, int& index)
{
    if (saving_)
        index = group.Index();
    else
        group.SetIndex(index);
}

void DataExchange::Fail(QWidget* field, const std::string& warning)
{
    QWidget* window = owner_ ? owner_->window() : nullptr;
    seams_.ShowMessage(window, warning, window ? Utf8(window->windowTitle()) : std::string(),
                       MessageIcon::Warning);
    if (field) {
        field->setFocus(Qt::OtherFocusReason);
        if (auto* edit = qobject_cast<QLineEdit*>(field))
            edit->selectAll();
    }
    throw FieldRefused{};
}

bool RunDataExchange(bool save, UiSeams& seams, QWidget* owner, const std::function<void(DataExchange&)>& exchange)
{
    try {
        DataExchange dx(save, seams, owner);
        exchange(dx);
        return true;
    } catch (const FieldRefused&) {
        return false;
    }
}

} // namespace kavrin::configui
