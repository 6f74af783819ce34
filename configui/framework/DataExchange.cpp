// Values to controls and back, with the field checks.
#include "configui/framework/DataExchange.h"
#include "platform/pump/PortNumber.h"

#include "configui/framework/QtText.h"
#include "configui/framework/RadioGroup.h"
#include "configui/logic/FieldChecks.h"
#include "configui/logic/UiTexts.h"
#include "core/FormatResourceMessage.h"
#include "core/codec/TextWords.h"

#include <QCheckBox>
#include <QLineEdit>

#include <algorithm>

namespace kavrin::configui {

namespace {

// Moves values between members and controls, one direction per run. RunDataExchange builds the
// DataExchange and calls the page's function, which calls the field methods in its own order. A
// failed check ends in Fail, which warns, sets the focus and throws FieldRefused; RunDataExchange
// turns that into false. Order matters, because fields before the refused one are already taken
// and later ones are not.
constexpr const char* kTypingLimit = "kavrinTypingLimit";

// Lets the edit take no more than maxChars typed characters while keeping
// a longer text whole: Qt's own limit would cut it. The limit follows the
// text down to maxChars as the user shortens it, never up.
void LimitTyping(QLineEdit* edit, int maxChars, qsizetype shownLength)
{
    // With a limit of 32 and a stored text of 40 characters the edit allows 40; cut down to 35 it
    // allows 35, and from 32 downwards it stays at 32.
    edit->setMaxLength(std::max<int>(maxChars, static_cast<int>(shownLength)));
    // The property marks an edit that is already connected, so loading again does not add a second
    // handler.
    if (edit->property(kTypingLimit).isValid())
        return;
    edit->setProperty(kTypingLimit, maxChars);
    QObject::connect(edit, &QLineEdit::textChanged, edit, [edit, maxChars](const QString& text) {
        edit->setMaxLength(std::max<int>(maxChars, static_cast<int>(text.size())));
    });
}

} // namespace

void DataExchange::Text(QLineEdit* edit, std::string& value)
{
    if (m_saving)
        value = Utf8(edit->text());
    else
        edit->setText(Qs(value));
}

void DataExchange::Text(QLineEdit* edit, std::string& value, int maxChars)
{
    if (!m_saving) {
        const QString text = Qs(value);
        // The limit must be raised before the text is set, or Qt would cut a longer text to the
        // old one.
        LimitTyping(edit, maxChars, text.size());
        edit->setText(text);
        return;
    }
    // Typing cannot get here; it takes a stored text that was too long and has not been shortened
    // enough.
    if (edit->text().size() > maxChars)
        Fail(edit, TooManyCharactersWarning(maxChars));
    value = Utf8(edit->text());
}

void DataExchange::RequiredText(QLineEdit* edit, std::string& value, const char* missingWarning)
{
    // Trimming serves the check only: the value is taken with its blanks.
    if (m_saving && TrimWhiteSpace(Utf8(edit->text())).empty())
        Fail(edit, missingWarning);
    Text(edit, value);
}

void DataExchange::RequireAddress(QLineEdit* edit, bool needed)
{
    if (m_saving && needed && TrimWhiteSpace(Utf8(edit->text())).empty())
        Fail(edit, texts::kRuleAddressMissing, FormatResourceMessage(TextId::ErrorCaption));
}

void DataExchange::Number(QLineEdit* edit, int& value)
{
    if (!m_saving) {
        edit->setText(QString::number(value));
        return;
    }
    const auto number = ParseWholeNumber(Utf8(edit->text()));
    // Fail never returns, so the number is there when it is read below, and value stays unchanged
    // on a refusal.
    if (!number)
        Fail(edit, WholeNumberWarning());
    value = *number;
}

void DataExchange::Number(QLineEdit* edit, int& value, int min, int max)
{
    if (!m_saving) {
        Number(edit, value);
        return;
    }
    const auto number = ParseWholeNumber(Utf8(edit->text()));
    // Text that is no number and a number out of range get the same warning, which names both
    // bounds.
    if (!number || *number < min || *number > max)
        Fail(edit, RangeWarning(min, max));
    value = *number;
}

void DataExchange::Port(QLineEdit* edit, int& value)
{
    // A switched-off field (the port of a proxy not used) passes its value
    // through as it was; the user cannot change it there.
    if (m_saving && !edit->isEnabled())
        Number(edit, value);
    else
        Number(edit, value, kLowestPort, kHighestPort);
}

void DataExchange::Check(QCheckBox* box, int& flag)
{
    if (m_saving)
        flag = box->isChecked() ? 1 : 0;
    else
        box->setChecked(flag != 0);
}

void DataExchange::Radio(RadioGroup& group, int& index)
{
    if (m_saving)
        index = group.Index();
    else
        group.SetIndex(index);
}

void DataExchange::RadioKeeping(RadioGroup& group, int& index)
{
    if (!m_saving) {
        group.SetIndex(index);
        return;
    }
    // A negative index means no button is checked; the stored value then stays.
    if (group.Index() >= 0)
        index = group.Index();
}

void DataExchange::Fail(QWidget* field, const std::string& warning, const std::string& caption)
{
    QWidget* window = m_owner ? m_owner->window() : nullptr;
    // The given caption wins, then the window's title; without a window it stays empty.
    const std::string shownCaption = !caption.empty() ? caption : window ? Utf8(window->windowTitle()) : std::string();
    m_seams.ShowMessage(window, warning, shownCaption, MessageIcon::Warning);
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
        // Only a refused field becomes false; other exceptions pass on to the caller.
        return false;
    }
}

} // namespace kavrin::configui
