// CAboutDlg: the info box.
#include "admin/app/CAboutDlg.h"

#include "admin/dialog/AdminTexts.h"
#include "configui/framework/DesktopProgram.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kavrin::adminui {

// Builds the whole box once, from fixed texts and the program icon; the object keeps no state of
// its own, and OK ends it through accept.
CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QString::fromUtf8(texts::kAboutCaption));
    auto* icon = new QLabel(this);
    icon->setPixmap(configui::ProgramIcon().pixmap(48, 48));
    auto* lines = new QVBoxLayout;
    lines->addWidget(new QLabel(QString::fromUtf8(texts::kAboutVersion), this));
    lines->addWidget(new QLabel(QString::fromUtf8(texts::kAboutMaker), this));
    auto* top = new QHBoxLayout;
    // Stretch 0 against the texts' 1 gives them any extra width; the icon stays level with the
    // first line.
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addLayout(lines, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    // The button box only emits a signal; without this connection OK would not close the dialog.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(buttons);
}

} // namespace kavrin::adminui
