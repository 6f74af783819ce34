// DataExchange: moves a page's or dialog's values between its members and
// its controls, in one direction per run. Loading puts every value into
// its control; saving takes every control's value and checks it (a whole
// number, a range, a check of the caller's own). A check that fails shows
// its German warning through the message-box seam, gives the field the
// focus and ends the run at once (the values taken until then stay
// taken), so the page or dialog stays open until the value is right.
#pragma once

#include "configui/framework/UiSeams.h"

#include <functional>
#include <string>

class QCheckBox;
class QLineEdit;
class QWidget;

namespace kavrin::configui {

class RadioGroup;

// Ends a saving run whose check failed (the warning was shown already).
struct FieldRefused {};

class DataExchange {
public:
    DataExchange(bool saving, UiSeams& seams, QWidget* owner) : m_saving(saving), m_seams(seams), m_owner(owner) {}

    [[nodiscard]] bool saving() const { return m_saving; }

    void Text(QLineEdit* edit, std::string& value);
    // A text of at most maxChars characters. The edit refuses typing beyond
    // that, but a longer stored text is shown whole (never cut) and is
    // refused when taken, until the user has shortened it.
    void Text(QLineEdit* edit, std::string& value, int maxChars);
    // A text that must be there: blanks alone count as none and are
    // refused with missingWarning.
    void RequiredText(QLineEdit* edit, std::string& value, const char* missingWarning);
    // The address a chosen action sends mail to: while `needed` (its choice
    // is on), blanks alone are refused with the rule dialog's warning box.
    // Call it after the choice was taken.
    void RequireAddress(QLineEdit* edit, bool needed);
    void Number(QLineEdit* edit, int& value);
    void Number(QLineEdit* edit, int& value, int min, int max);
    // A TCP port: 1-65535, nothing a socket would have to cut (while the
    // field is enabled; a disabled one passes its value through).
    void Port(QLineEdit* edit, int& value);
    void Check(QCheckBox* box, int& flag);
    void Radio(RadioGroup& group, int& index);
    // The same, but a stored value that no button stands for (none shown
    // checked) stays until the user picks a button.
    void RadioKeeping(RadioGroup& group, int& index);

    // Refuses the run: the warning (captioned with the window's title,
    // unless a caption is given), the focus on field, FieldRefused.
    [[noreturn]] void Fail(QWidget* field, const std::string& warning, const std::string& caption = {});

private:
    bool m_saving;
    UiSeams& m_seams;
    QWidget* m_owner;
};

// Runs exchange over a fresh DataExchange; false when a check refused a
// value (its warning was shown).
bool RunDataExchange(bool save, UiSeams& seams, QWidget* owner, const std::function<void(DataExchange&)>& exchange);

} // namespace kavrin::configui
