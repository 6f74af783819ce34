// Text between the program's UTF-8 strings and Qt: every text of the
// dialogs is UTF-8 in a std::string and becomes a QString only at a widget.
#pragma once

#include "core/FormatResourceMessage.h"

#include <QString>
#include <string>
#include <string_view>

namespace kavrin::configui {

inline QString Qs(std::string_view utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }
inline std::string Utf8(const QString& text) { return text.toStdString(); }
// A string-table text, as the dialogs show it.
inline QString ResourceText(int id) { return Qs(FormatResourceMessage(id)); }

} // namespace kavrin::configui
