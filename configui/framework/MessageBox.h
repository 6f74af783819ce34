// MessageBox: the box a page, dialog or program shows a message in: the
// text, the caption, the icon and an OK button. The desktop runs it; tests
// and the screenshots build the same box without running it. A text too
// long for a box on a screen shows its start, and the whole text in the
// box's details.
#pragma once

#include "configui/logic/MessageIcon.h"

#include <memory>
#include <string>

class QMessageBox;
class QWidget;

namespace kavrin::configui {

std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* parent, const std::string& text, const std::string& caption,
                                            MessageIcon icon);

} // namespace kavrin::configui
