// Renders KavrinAdmin's windows to PNG files (on Qt's offscreen platform):
// the main dialog with a live log (at its usual and at its smallest size,
// with ordinary lines and with the longest the log shows), the progress
// dialog, the info box and the message boxes the program shows, for
// looking at the layout and texts.
// Usage: AdminScreenshots <folder>
#include "admin/app/CAboutDlg.h"
#include "admin/dialog/AdminTexts.h"
#include "admin/dialog/CKavrinAdminDlg.h"
#include "admin/dialog/Dia_Communication_Progress.h"
#include "configui/framework/DesktopProgram.h"
#include "configui/framework/MessageBox.h"
#include "core/FormatResourceMessage.h"
#include "platform/ProgramOptions.h"
#include "core/FormatText.h"
#include "res/TextIds.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>

#include <cstdio>
#include <string>

namespace {

bool Save(QWidget& window, const QString& file)
{
    window.show();
    // The layout and the scroll bars settle over a few rounds of events.
    QElapsedTimer settling;
    settling.start();
    while (settling.elapsed() < 200)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return window.grab().save(file);
}

// The entry of the local service selected and both buttons ready, as
// connected, with a few log lines (the list is filled without connecting
// anything).
void StageLiveLog(kavrin::adminui::CKavrinAdminDlg& dialog)
{
    dialog.ServerList()->blockSignals(true);
    dialog.ServerList()->addItem("mailgate \\ local");
    dialog.ServerList()->addItem("buero-server \\ 192.168.10.4");
    dialog.ServerList()->setCurrentRow(1);
    dialog.ServerList()->blockSignals(false);
    dialog.ConfigureButton()->setEnabled(true);
    dialog.StartButton()->setEnabled(true);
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
}

// The longest lines the log shows: a mailbox that cannot be reached and why,
// a refused configuration transfer, a refused certificate, a signature list
// that does not check out, a stopped local service.
void StageLongLines(kavrin::adminui::CKavrinAdminDlg& dialog)
{
    const std::string stamp = "Mon Jun  3 10:15:00 2024: ";
    const std::string lines[] = {
        stamp + FormatResourceMessage(TextId::MailboxFetchFailed) +
            FormatResourceMessage(TextId::TlsConnectImpossible, "imap.provider.example", 993,
                                  FormatResourceMessage(TextId::TlsSessionNotSetUp)),
        stamp + FormatResourceMessage(TextId::CertificateRejected, "pop.alt-provider.example",
                                      "abgelaufen", "certificate has expired",
                                      "/C=DE/ST=Bayern/L=Muenchen/O=Alt-Provider GmbH/CN=pop.alt-provider.example") +
            FormatResourceMessage(TextId::UnusableTrustFiles) + "/etc/kavrin/trust/firma-root.pem",
        stamp + FormatResourceMessage(TextId::AvFileListNotSigned,
                                      "https://updates.kavrin.example/av/chkavlist.xml",
                                      FormatResourceMessage(TextId::SignatureMismatch)),
        FormatResourceMessage(TextId::AdminTransferFailedBecause, FormatResourceMessage(TextId::AdminReceiveFailed),
                              FormatResourceMessage(TextId::AdminConfigIncomplete, "ERR 3 pieces missing")),
        FormatResourceMessage(TextId::AdminTransferFailedBecause, FormatResourceMessage(TextId::AdminSendFailed),
                              FormatResourceMessage(TextId::AdminPieceRefused, 17, 10)),
        FormatResourceMessage(TextId::HostUnreachable) + " (192.168.10.4)",
        kavrin::adminui::texts::kLocalServiceGone,
        FormatText(kavrin::adminui::texts::kLocalLogNoPermission, "/run/kavrin/KavrinLogPipe: Permission denied"),
    };
    for (const std::string& line : lines)
        dialog.WriteLogLine(line);
}

void PrintUsage(std::FILE* to) { std::fputs("usage: AdminScreenshots <folder> | --help | --version\n", to); }

} // namespace

int main(int argc, char** argv)
{
    if (kavrin::AnswerStandardOption(argc, argv, "AdminScreenshots", PrintUsage))
        return 0;
    if (argc != 2) {
        PrintUsage(stderr);
        return 2;
    }
    QApplication application(argc, argv);
    // Qt's own texts as the program shows them.
    const kavrin::configui::DesktopProgram desktop(application);
    const QString folder = QString::fromLocal8Bit(argv[1]) + "/";
    using kavrin::adminui::CKavrinAdminDlg;

    // As it looks connected to the local service, at its usual and at its
    // smallest size.
    CKavrinAdminDlg dialog({"/nonexistent/", 22773, false, nullptr});
    StageLiveLog(dialog);
    bool ok = Save(dialog, folder + "admin-main.png");
    CKavrinAdminDlg smallest({"/nonexistent/", 22773, false, nullptr});
    smallest.resize(smallest.minimumSize());
    StageLiveLog(smallest);
    ok = Save(smallest, folder + "admin-main-smallest.png") && ok;

    // The same with the longest lines the log shows.
    CKavrinAdminDlg longLines({"/nonexistent/", 22773, false, nullptr});
    StageLiveLog(longLines);
    StageLongLines(longLines);
    ok = Save(longLines, folder + "admin-log-long.png") && ok;
    CKavrinAdminDlg longSmallest({"/nonexistent/", 22773, false, nullptr});
    longSmallest.resize(longSmallest.minimumSize());
    StageLiveLog(longSmallest);
    StageLongLines(longSmallest);
    ok = Save(longSmallest, folder + "admin-log-long-smallest.png") && ok;

    kavrin::adminui::Dia_Communication_Progress progress(&dialog);
    (void)progress.Show("Kavrin Konfiguration wird gesendet...", 60);
    ok = Save(progress, folder + "admin-progress.png") && ok;

    kavrin::adminui::CAboutDlg about(&dialog);
    ok = Save(about, folder + "admin-about.png") && ok;

    // The boxes as the program builds them.
    using kavrin::configui::MakeMessageBox;
    using kavrin::configui::MessageIcon;
    struct Box {
        const char* file;
        int text;
        int caption;
        MessageIcon icon;
        QWidget* owner;
    };
    const Box boxes[] = {
        {"admin-already-running.png", TextId::AdminAlreadyRunning, TextId::AdminProgramName, MessageIcon::Information,
         nullptr},
        {"admin-receive-failed.png", TextId::AdminReceiveFailed, TextId::ErrorCaption, MessageIcon::Warning, &dialog},
        {"admin-send-failed.png", TextId::AdminSendFailed, TextId::ErrorCaption, MessageIcon::Warning, &dialog},
        {"admin-postmaster-incomplete.png", TextId::AdminPostmasterIncomplete, TextId::AdminConfigurationIncomplete,
         MessageIcon::Warning, nullptr},
    };
    for (const Box& box : boxes) {
        const auto shown =
            MakeMessageBox(box.owner, FormatResourceMessage(box.text), FormatResourceMessage(box.caption), box.icon);
        ok = Save(*shown, folder + box.file) && ok;
    }
    return ok ? 0 : 1;
}
