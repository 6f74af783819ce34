// The program's string table: German texts (UTF-8) by numeric id, compiled in.
// Rows live in strings.inc as KAVRIN_TEXT(id, Name, "text"); TextIds.h names them.
#pragma once

#include <optional>
#include <string_view>

namespace kavrin {

// The text stored under id, or nothing when the table has no such id.
std::optional<std::string_view> LookupString(int id);

} // namespace kavrin
