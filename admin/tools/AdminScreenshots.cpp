// Renders KavrinAdmin's windows to PNG files (on Qt's offscreen platform):
// the main dialog with a live log, the progress dialog and the info box.
// Usage: AdminScreenshots <folder>
#include "admin/app/CAboutDlg.h"
#include "admin/dialog/CKavrinAdminDlg.h"
#include "admin/dialog/Dia_Communication_Progress.h"

#include <QApplication>
#include <QListWidget>

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: AdminScreenshots <folder>\n");
        return 2;
    }
    QApplication application(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]) + "/";
    using kavrin::adminui::CKavrinAdminDlg;

    CKavrinAdminDlg dialog({"/nonexistent/", 22773, false, nullptr});
    dialog.ServerList()->addItem("mailgate \\ local");
    dialog.ServerList()->addItem("buero-server \\ 192.168.10.4");
    const char* lines[] = {
        "Verbunden mit Kavrin Dienst auf mailgate, Port 22773.\r",
        "\r",
        "Mon Jun  3 10:15:00 2024: Abfrage startet...\r",
        "Mon Jun  3 10:15:00 2024: Hole Mail von info@firma.example [pop.provider.example]...\r",
        "Mon Jun  3 10:15:01 2024: 3 Emails auf dem Server gefunden, davon 0 bereits geladen.\r",
        "Mon Jun  3 10:15:02 2024: Virenscan startet...\r",
        "Mon Jun  3 10:15:02 2024: Keine Viren gefunden.\r",
        "Mon Jun  3 10:15:03 2024: 3 Emails an Exchange zugestellt.\r",
        "Mon Jun  3 10:15:03 2024: Abfrage beendet.\r",
    };
    for (const char* line : lines)
        dialog.WriteLogLine(line);
    dialog.show();
    application.processEvents();
    bool ok = dialog.grab().save(folder + "admin-main.png");

    kavrin::adminui::Dia_Communication_Progress progress(&dialog);
    (void)progress.Show("Receiving Configuration...", 60);
    application.processEvents();
    ok = progress.grab().save(folder + "admin-progress.png") && ok;

    kavrin::adminui::CAboutDlg about(&dialog);
    about.show();
    application.processEvents();
    ok = about.grab().save(folder + "admin-about.png") && ok;
    return ok ? 0 : 1;
}
