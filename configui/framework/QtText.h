// Text between the program's UTF-8 strings and Qt: every text of the
// dialogs is UTF-8 in a std::string and becomes a QString only at a widget.
// A text that is not UTF-8 (a Latin-1 value carried over from an old
// configuration) is read as Windows-1252, as the text-file reader reads
// such files, so viewing it and pressing OK keeps its characters instead of
// turning them into U+FFFD.
#pragma once

#include "core/FormatResourceMessage.h"

#include <QString>
#include <string>
#include <string_view>

namespace kavrin::configui {

[[nodiscard]] QString Qs(std::string_view text);
inline std::string Utf8(const QString& text) { return text.toStdString(); }
// A string-table text, as the dialogs show it.
inline QString ResourceText(int id) { return Qs(FormatResourceMessage(id)); }

} // namespace kavrin::configui
