// CAboutDlg: KavrinAdmin's "Info" box (program icon, version, what the
// program does, OK), shown from the main dialog's system menu entry.
#pragma once

#include <QDialog>

namespace kavrin::adminui {

class CAboutDlg : public QDialog {
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

} // namespace kavrin::adminui
