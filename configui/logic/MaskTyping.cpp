// The masked edit's typing rules: what a typed character may be at its
// place, the separators typed for the user, overtyping, Backspace.
#include "configui/logic/MaskTyping.h"

#include <algorithm>

namespace kavrin::configui {

namespace {

// Decides what one typed character does to a masked field. Type is the entry: it asks Allowed,
// which may already collapse the selection and type a separator, then overtypes and adds the
// separator that follows. SetMask and the limits should be set before typing starts. The reference
// text changes only through SetReference, not through typing, so Backspace restores what the
// program last set.
bool IsPrintable(char32_t c) { return c >= 0x20 && c != 0x7f && !(c >= 0x80 && c < 0xa0); }
bool IsDigit(char32_t c) { return c >= '0' && c <= '9'; }
bool IsLetter(char32_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= 0xc0 && c != 0xd7 && c != 0xf7);
}

// The limit's character for a digit position; a limit too short to name it
// sets none.
char32_t LimitDigit(const std::string& limit, std::size_t index)
{
    return index < limit.size() ? static_cast<char32_t>(limit[index]) : U'9';
}

} // namespace

void MaskTyping::SetMask(const std::optional<std::string>& mask, const std::optional<std::string>& placeholder,
                         const std::optional<std::string>& valid)
{
    // Masking stays off until all parts are set; an early return leaves the old mask stored but
    // unused.
    m_useMask = false;
    if (!mask || mask->empty())
        return;
    m_mask = *mask;
    // Mask and placeholder are read with the same position, so unequal lengths would put
    // separators in the wrong places.
    m_placeholder = placeholder && placeholder->size() == m_mask.size() ? *placeholder : std::string();
    m_valid.clear();
    // The cast keeps a byte such as 0xE4 at U+00E4; a signed char would turn into a huge code that
    // no typed character matches.
    if (valid)
        for (const char c : *valid)
            m_valid.push_back(static_cast<unsigned char>(c));
    m_useMask = true;
}

void MaskTyping::SetHourLimit(int hour) { m_hourLimit = std::to_string(hour); }
void MaskTyping::SetMinuteLimit(int minute) { m_minuteLimit = std::to_string(minute); }

MaskTyping::Result MaskTyping::Type(MaskField& field, char32_t c)
{
    if (!Allowed(field, c))
        return Result::Refused;
    if (!m_useMask) {
        // The selection gives way to the character: with 2 to 5 selected, one character replaces
        // three and the caret lands at 3.
        field.text.replace(field.selStart, field.selEnd - field.selStart, 1, c);
        field.selEnd = field.selStart = field.selStart + 1;
        return Result::Accepted;
    }
    if (c == U'\b') {
        const int caret = field.selEnd;
        // Backspace needs a bare caret and a reference character before it; the upper bound also
        // protects the index below.
        if (field.selStart != field.selEnd || caret < 1 || caret > static_cast<int>(m_reference.size()))
            return Result::Refused;
        field.selStart = field.selEnd = caret - 1;
        Overtype(field, m_reference[caret - 1]);
        // Overtype moved the caret forward, so it is set back. With reference "00:00", Backspace
        // at 2 in "12:30" gives "10:30" and caret 1.
        field.selStart = field.selEnd = caret - 1;
        return Result::Accepted;
    }
    if (!IsPrintable(c)) // other control characters are the edit's own business
        return Result::Accepted;
    Overtype(field, c);
    TypeSeparatorAt(field);
    return Result::Accepted;
}

bool MaskTyping::Allowed(MaskField& field, char32_t c)
{
    // Control characters pass here, which lets Backspace reach its own branch in Type.
    if (!m_useMask || !IsPrintable(c))
        return true;
    field.selEnd = field.selStart;
    if (field.selStart >= static_cast<int>(m_mask.size()))
        return false;
    // The user may have put the caret on a separator. With placeholder "__:__" and caret 2, the
    // colon is typed first and the character is judged at position 3, so the caret is read only
    // afterwards.
    TypeSeparatorAt(field);
    const int caret = field.selStart;
    // Characters of the valid set pass whatever the mask says at this place.
    if (m_valid.find(c) != std::u32string::npos)
        return true;
    // The separator just typed may have filled the last position, and FitsMaskCharacter must not
    // index past the mask.
    if (caret >= static_cast<int>(m_mask.size()))
        return false;
    return FitsMaskCharacter(c, caret);
}

bool MaskTyping::FitsMaskCharacter(char32_t c, int position) const
{
    switch (m_mask[position]) {
    case '0': return IsDigit(c) && WithinDigitLimits(c, position);
    case '9': return IsDigit(c);
    case '#': return IsDigit(c) || c == U' ' || c == U'+' || c == U'-';
    case '&': return IsPrintable(c);
    case 'L': return IsLetter(c);
    case '?': return IsLetter(c) || c == U' ';
    case 'A': return IsLetter(c) || IsDigit(c);
    case 'a': return IsLetter(c) || IsDigit(c) || c == U' ';
    // A separator in the mask ends up here, so no character fits its place.
    default: return false;
    }
}

bool MaskTyping::WithinDigitLimits(char32_t c, int position) const
{
    const std::u32string& ref = m_reference;
    // Positions count as in "DD/MM" or "HH:MM": 2 is the separator, and the year digits of a date
    // have no limit. The caller has already made sure that c is a digit.
    if (m_isDate) {
        switch (position) {
        case 0: return c <= U'3';
        case 1: return ref.empty() || ref[0] != U'3' || c <= U'1';
        case 3: return c <= U'1';
        case 4: return ref.size() <= 3 || ref[3] != U'1' || c <= U'2';
        default: return true;
        }
    }
    switch (position) {
    // With the default limit "47" the first hour digit may be 0 to 4.
    case 0: return c <= LimitDigit(m_hourLimit, 0);
    case 1: return ref.empty() || ref[0] != LimitDigit(m_hourLimit, 0) || c <= LimitDigit(m_hourLimit, 1);
    case 3: return c <= LimitDigit(m_minuteLimit, 0);
    case 4:
        return ref.size() <= 3 || ref[3] != LimitDigit(m_minuteLimit, 0) || c <= LimitDigit(m_minuteLimit, 1);
    default: return true;
    }
}

// Replaces the character after the caret (appends at the end) and moves
// the caret past it.
void MaskTyping::Overtype(MaskField& field, char32_t c) const
{
    const int at = field.selStart;
    // At the end of the text the length to replace becomes 0, which turns the replacement into an
    // append. The caret must not lie beyond the text.
    const int end = std::min(at + 1, static_cast<int>(field.text.size()));
    field.text.replace(at, end - at, 1, c);
    field.selStart = field.selEnd = at + 1;
}

// When the placeholder holds a separator at the caret, types it.
void MaskTyping::TypeSeparatorAt(MaskField& field) const
{
    const int caret = field.selStart;
    // At most one separator is typed per call; of two side by side, the second follows with the
    // next typed character.
    if (!m_placeholder.empty() && caret < static_cast<int>(m_placeholder.size()) && m_placeholder[caret] != '_')
        Overtype(field, static_cast<unsigned char>(m_placeholder[caret]));
}

} // namespace kavrin::configui
