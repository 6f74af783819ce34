// MaskTyping: the typing rules of the masked edit fields, without a window.
// A mask has one character per position ("0" digit, "&" printable, "L"
// letter, "?" letter or blank, "A" letter or digit, "a" letter, digit or
// blank, "#" digit, blank, "+" or "-", "9" digit); a placeholder of the same
// length marks with "_" the positions the user types and holds the
// separators, which are typed for the user. Typing overtypes instead of
// inserting, a character beyond the mask is refused, and the time and date
// digit limits keep the first digits in range (hour "47", minute "59" by
// default, one character per digit). Backspace puts back the character of
// the reference text (the text last set by the program) and is refused
// where there is none.
//
// The field's text and selection live in MaskField; the widget copies them
// in, calls Type, and copies them back, beeping when Type says so.
#pragma once

#include <optional>
#include <string>

namespace kavrin::configui {

// The edit's text and selection [selStart, selEnd); selEnd is the caret.
struct MaskField {
    std::u32string text;
    int selStart = 0;
    int selEnd = 0;
};

class MaskTyping {
public:
    enum class Result { Accepted, Refused };

    // Masking off; an absent or empty mask leaves it off. A placeholder of
    // another length than the mask is dropped.
    void SetMask(const std::optional<std::string>& mask, const std::optional<std::string>& placeholder,
                 const std::optional<std::string>& valid);
    void SetDateLimits(bool isDate) { m_isDate = isDate; }
    void SetHourLimit(int hour);
    void SetMinuteLimit(int minute);
    // The reference text (the program set the field to it).
    void SetReference(const std::u32string& text) { m_reference = text; }

    bool masking() const { return m_useMask; }
    const std::string& mask() const { return m_mask; }
    const std::string& placeholder() const { return m_placeholder; }

    // One character typed by the user; '\b' is Backspace. A refused
    // character changes no text the user typed (the selection may have
    // collapsed, a separator may have been typed); the caller beeps.
    Result Type(MaskField& field, char32_t c);

private:
    bool Allowed(MaskField& field, char32_t c);
    bool FitsMaskCharacter(char32_t c, int position) const;
    bool WithinDigitLimits(char32_t c, int position) const;
    void Overtype(MaskField& field, char32_t c) const;
    void TypeSeparatorAt(MaskField& field) const;

    bool m_useMask = false;
    bool m_isDate = false;
    std::u32string m_reference;
    std::string m_mask;
    std::string m_placeholder;
    std::u32string m_valid;
    std::string m_hourLimit = "47";
    std::string m_minuteLimit = "59";
};

} // namespace kavrin::configui
