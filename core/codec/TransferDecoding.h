// Decoders of the two older mail transfer encodings: quoted-printable and
// uuencode. Both are lenient: malformed input decodes to what it gives, the
// decoded bytes are appended to the caller's array, and the result is always
// true. Neither keeps state between calls.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

// The value of a hexadecimal digit (either case), -1 for any other character.
int HexDigitValue(char c);

// Soft line breaks "=\r\n" vanish; "=" and two characters become the byte
// those characters give as a hexadecimal number (read up to the first
// character that is no hexadecimal digit); an "=" too near the end is dropped.
bool DecodeQuotedPrintable(std::string_view text, std::vector<std::uint8_t>& bytes);

// Decodes the data lines of uuencoded text (lines end at LF; text after the
// last LF is not decoded). The "begin" and "end" lines, empty lines and the
// line "`" are skipped, and so is a line too short for the count it announces.
bool DecodeUuencode(std::string_view text, std::vector<std::uint8_t>& bytes);
