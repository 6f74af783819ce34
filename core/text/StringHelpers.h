// Small string helpers shared by several components. None keeps state; all
// may be called from any thread. Character handling is byte-wise (C locale).
#pragma once

#include <string>
#include <string_view>

// Sets `target` to FormatText of `text` with no arguments ("%%" becomes "%",
// a conversion without an argument becomes nothing, the result is cut after
// 1023 characters) and returns it.
std::string& AssignFormatted(std::string& target, std::string_view text);

// Replaces every `from` in `text` by `to`, in place.
void ReplaceCharacter(std::string& text, char from, char to);

// Replaces every "." in `text` by the decimal separator of the current
// numeric locale (in the C locale that is "." itself), so that a number
// written with a point parses with the C library's conversions.
void ApplyLocaleDecimalSeparator(std::string& text);

// The part after the last "-", or the whole text when it holds none.
std::string TextAfterLastDash(std::string_view text);

// The decimal integer at the start of `text` once white space around it is
// removed: an optional sign, then digits up to the first non-digit; no digits
// gives 0, a number beyond int's range gives its nearest limit. Throws
// ccException only when the conversion itself fails, never for text that is
// merely not a number.
int StringToInt(std::string_view text);
// Whether StringToInt of the text is non-zero.
bool StringToBool(std::string_view text);
