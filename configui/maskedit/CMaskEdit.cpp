// The masked edit widget over the typing rules.
#include "configui/maskedit/CMaskEdit.h"

#include "configui/framework/DataExchange.h"
#include "configui/framework/QtText.h"
#include "configui/logic/UiTexts.h"

#include <QApplication>
#include <QKeyEvent>

namespace kavrin::configui {

CMaskEdit::CMaskEdit(QWidget* parent) : QLineEdit(parent), m_beep([] { QApplication::beep(); }) {}

void CMaskEdit::SetMask(const std::optional<std::string>& mask, const std::optional<std::string>& placeholder,
                        const std::optional<std::string>& valid)
{
    m_typing.SetMask(mask, placeholder, valid);
}

void CMaskEdit::SetText(const QString& text)
{
    m_typing.SetReference(text.toStdU32String());
    setText(text);
}

void CMaskEdit::keyPressEvent(QKeyEvent* event)
{
    if (!m_typing.masking()) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    if (event->key() == Qt::Key_Insert || event->key() == Qt::Key_Delete) {
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Backspace) {
        TypeCharacter(U'\b');
        event->accept();
        return;
    }
    const std::u32string typed = event->text().toStdU32String();
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (plain && typed.size() == 1 && typed[0] >= 0x20 && typed[0] != 0x7f) {
        TypeCharacter(typed[0]);
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void CMaskEdit::TypeCharacter(char32_t c)
{
    MaskField field;
    field.text = text().toStdU32String();
    if (hasSelectedText()) {
        field.selStart = selectionStart();
        field.selEnd = selectionEnd();
    } else {
        field.selStart = field.selEnd = cursorPosition();
    }
    const MaskTyping::Result result = m_typing.Type(field, c);
    setText(QString::fromStdU32String(field.text));
    setCursorPosition(field.selEnd);
    if (result == MaskTyping::Result::Refused && m_beep)
        m_beep();
}

CTimeEdit::CTimeEdit(QWidget* parent) : CMaskEdit(parent)
{
    Typing().SetDateLimits(false);
    SetMask("00:00", "__:__");
}

void CTimeEdit::SetTime(const DateTimeValue& time) { SetText(Qs(FormatDateTimeText(time, 5))); }

DateTimeValue CTimeEdit::GetTime() const
{
    const DateTimeValue value = ParseDateTimeText(Utf8(text()));
    return value.IsTime() ? value : DateTimeValue::Invalid();
}

CDateEdit::CDateEdit(QWidget* parent) : CMaskEdit(parent)
{
    Typing().SetDateLimits(true);
    SetMask("00/00/0000", "__/__/____");
}

void CDateEdit::SetDate(const DateTimeValue& date) { SetText(Qs(FormatDateTimeText(date, 10))); }

DateTimeValue CDateEdit::GetDate() const
{
    const DateTimeValue value = ParseDateTimeText(Utf8(text()));
    return value.IsDate() ? value : DateTimeValue::Invalid();
}

void DDX_DateTimeEdit(DataExchange& dx, CDateEdit* edit, DateTimeValue& value)
{
    if (dx.saving())
        value = edit->GetDate();
    else
        edit->SetDate(value);
}

void DDX_TimeOfDay(DataExchange& dx, CTimeEdit* edit, int& hour, int& minute)
{
    if (!dx.saving()) {
        edit->SetTime(DateTimeValue::Time(hour, minute));
        return;
    }
    const DateTimeValue time = edit->GetTime();
    if (!time.IsTime())
        dx.Fail(edit, texts::kTimeOfDay);
    hour = time.Hour();
    minute = time.Minute();
}

} // namespace kavrin::configui
