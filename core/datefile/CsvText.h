// The writer of the comma-separated statistics file.
//
// Rows are composed with ";" between fields; on the way to the file every
// "," becomes "." and then every ";" becomes "," (the two never chain), so a
// comma inside a field can never split it. Text of any length is written
// whole, in pieces; nothing is cut and no line end is added.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

// The byte the file gets for `c`.
[[nodiscard]] constexpr char CsvChar(char c)
{
    return c == ',' ? '.' : c == ';' ? ',' : c;
}

// Throws ccException when the stream refuses the write.
void WriteCsvText(std::ostream& file, std::string_view text);

// Appends `text` as the file gets it.
void AppendCsvText(std::string& out, std::string_view text);
