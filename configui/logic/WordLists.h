// The Spam page's word lists without a window: the one table of its twelve
// rows (the six lists of the whitelist, then the six of the blacklist, each
// with its label and edit button), the label that shows a list's entry
// count, the title of a list's edit dialog, and word-list files.
//
// A word-list file is read through the byte-order-mark reader (UTF-16 in
// either byte order, UTF-8, else ANSI): every line trimmed, blank lines
// dropped, repeats kept, in file order. A file that cannot be opened, or
// is no regular file, is an error with its reason, never an empty list.
// A list is written as UTF-8
// without a mark, one entry and CR LF per line, to a temporary file that
// replaces the target only once every byte is written.
#pragma once

#include "core/config/FilterLists.h"

#include <array>
#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrin::configui {

struct WordListRow {
    bool blacklist;
    std::vector<std::string> FilterLists::*list;
    int labelId;
    int buttonId;
    const char* label; // the label's text before any count is shown
};
inline constexpr std::size_t kWordListRowCount = 12;
[[nodiscard]] const std::array<WordListRow, kWordListRowCount>& WordListRows();

// The list a row edits.
[[nodiscard]] std::vector<std::string>& ListOfRow(const WordListRow& row, FilterLists& whitelist,
                                                  FilterLists& blacklist);

// The label's text up to its first "[" (none: nothing), then "[count]".
[[nodiscard]] std::string CountedLabel(std::string_view label, std::size_t count);
// The title of a list's edit dialog: the label's text up to its first "[",
// without white space at either end.
[[nodiscard]] std::string WordListTitle(std::string_view label);

struct WordListFile {
    std::vector<std::string> entries;
    std::string error; // why the file could not be read; empty when it was
};
// stop, when given and set (by another thread), ends the reading after the
// line at hand; what was read is then incomplete.
[[nodiscard]] WordListFile ReadWordListFile(const std::string& path, const std::atomic<bool>* stop = nullptr);
// Why the list could not be written; nothing when every entry reached the file.
[[nodiscard]] std::optional<std::string> WriteWordListFile(const std::string& path,
                                                           const std::vector<std::string>& entries);

// The path with ".txt" appended when its file name has no extension, as a
// save dialog with that default extension gives it.
[[nodiscard]] std::string WithTextExtension(const std::string& path);

} // namespace kavrin::configui
