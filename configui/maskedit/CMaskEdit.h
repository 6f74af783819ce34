// CMaskEdit: a one-line edit that accepts typing only as its mask allows
// (MaskTyping has the rules): the separators are typed for the user,
// characters overtype, a character beyond the mask or against it beeps,
// Backspace puts back the reference text's character, Insert and Delete do
// nothing. Other keys (moving the caret, the clipboard) work as in any
// edit. CTimeEdit ("HH:MM") and CDateEdit ("DD/MM/YYYY") read and set their
// text as a DateTimeValue; the field starts empty.
#pragma once

#include "configui/framework/DataExchange.h"
#include "configui/logic/DateTimeText.h"
#include "configui/logic/MaskTyping.h"

#include <QLineEdit>
#include <functional>
#include <optional>
#include <string>

namespace kavrin::configui {

class CMaskEdit : public QLineEdit {
public:
    explicit CMaskEdit(QWidget* parent = nullptr);

    void SetMask(const std::optional<std::string>& mask, const std::optional<std::string>& placeholder = std::nullopt,
                 const std::optional<std::string>& valid = std::nullopt);
    // Shows text and makes it the reference text.
    void SetText(const QString& text);
    [[nodiscard]] QString GetText() const { return text(); }
    void SetHourLimit(int hour) { m_typing.SetHourLimit(hour); }
    void SetMinuteLimit(int minute) { m_typing.SetMinuteLimit(minute); }
    // What a refused key does (the desktop's beep by default).
    void SetBeep(std::function<void()> beep) { m_beep = std::move(beep); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    [[nodiscard]] MaskTyping& Typing() { return m_typing; }

private:
    void TypeCharacter(char32_t c);

    MaskTyping m_typing;
    std::function<void()> m_beep;
};

class CTimeEdit : public CMaskEdit {
public:
    explicit CTimeEdit(QWidget* parent = nullptr);
    void SetTime(const DateTimeValue& time);
    // Invalid (hour and minute -1) when the text is not a time of day.
    [[nodiscard]] DateTimeValue GetTime() const;
};

class CDateEdit : public CMaskEdit {
public:
    explicit CDateEdit(QWidget* parent = nullptr);
    void SetDate(const DateTimeValue& date);
    [[nodiscard]] DateTimeValue GetDate() const;
};

// Binds a date edit to a value in a data exchange.
void DDX_DateTimeEdit(DataExchange& dx, CDateEdit* edit, DateTimeValue& value);
// Binds a time edit to an hour and minute (-1 for none: an empty field).
// Saving refuses a text that is not a time of day.
void DDX_TimeOfDay(DataExchange& dx, CTimeEdit* edit, int& hour, int& minute);

} // namespace kavrin::configui
