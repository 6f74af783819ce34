// The word-list dialog: the sorted list, adding, removing, import, export.
#include "configui/dialogs/Dia_Listedit.h"
#include "configui/dialogs/Dia_ListeditIds.h"

#include "configui/dialogs/OneTextDialogs.h"
#include "configui/framework/PageLayout.h"
#include "configui/framework/QtText.h"
#include "configui/framework/WordListBox.h"
#include "configui/logic/UiTexts.h"
#include "configui/logic/WordLists.h"
#include "core/FormatText.h"
#include "res/TextIds.h"

#include <QDialogButtonBox>
#include <QPushButton>

#include <atomic>
#include <exception>
#include <thread>

namespace kavrin::configui {

namespace {

// Edits a word list held twice: m_list keeps the words in stored order, and m_box shows them as
// sorted lines. Adding and removing change both, one entry at a time, while an import replaces
// both at once. OnImport starts a worker thread that fills an Import, and the worker then queues
// FinishImport on the dialog's thread, which joins it and takes the result. A non-null m_import
// marks an import as running.
constexpr const char* kTextFilter = "Textdateien (*.txt);;Alle Dateien (*)";

} // namespace

// An import on its way: the thread that reads and sorts the file, and what
// it found. The dialog reads the results only after joining the thread.
struct Dia_Listedit::Import {
    // Atomic because the dialog's thread sets it while the worker reads it.
    std::atomic<bool> stop{false};
    WordListFile file;
    WordListBox::Arranged lines;
    std::thread worker;
};

Dia_Listedit::Dia_Listedit(std::vector<std::string> list, std::string title, UiSeams& seams, QWidget* parent)
    : DialogBase(QStringLiteral("Wortliste"), seams, parent), m_list(std::move(list)), m_strTitle(std::move(title)),
      m_box(Id(new WordListBox(this), ListeditId::List))
{
    auto* heading = Id(new QLabel(Qs(m_strTitle), this), ListeditId::Heading);
    auto* lists = new QHBoxLayout;
    lists->addWidget(m_box, 1);
    lists->addLayout(ButtonColumn(this, {{ListeditId::Add, "Hinzufügen", [this] { OnAdd(); }},
                                         {ListeditId::Remove, "Entfernen ", [this] { OnRemove(); }},
                                         {ListeditId::Import, "Import von Datei", [this] { OnImport(); }},
                                         {ListeditId::Export, "Export in Datei", [this] { OnExport(); }}}));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addLayout(lists, 1);
    m_box->setMinimumSize(280, 240);
    RefreshList();
    FinishLayout(layout);
}

Dia_Listedit::~Dia_Listedit()
{
    // The worker uses both the Import and this dialog, so it must have ended before either is
    // destroyed. Setting stop before the join keeps the wait short; destroying a thread that is
    // still joinable would end the program.
    if (m_import) {
        m_import->stop = true;
        m_import->worker.join();
    }
}

void Dia_Listedit::RefreshList() { m_box->ShowEntries(m_list); }

void Dia_Listedit::OnAdd()
{
    if (m_import)
        return;
    Dia_UniversalAdd dialog(Seams(), this);
    if (!Seams().RunDialog(dialog))
        return;
    // The word goes to the end of m_list, and its index there is passed along with the line. Added
    // to a list of 3 words it gets index 3, whatever row it is sorted into.
    m_list.push_back(dialog.m_text);
    // One line in its place: a list of a hundred thousand words is not
    // shown anew for one more.
    m_box->ScrollToRow(m_box->AddLine(Qs(m_list.back()), static_cast<int>(m_list.size() - 1)));
}

void Dia_Listedit::OnRemove()
{
    if (m_import)
        return;
    // The line is dropped only if an entry was erased from m_list, so the box and the list keep
    // matching.
    if (m_box->EraseSelected(m_list))
        m_box->DropSelectedLine();
}

void Dia_Listedit::OnImport()
{
    if (m_import)
        return;
    const auto path = Seams().ChooseFile(this, texts::kOpenFileCaption, kTextFilter, false);
    if (!path)
        return;
    // Must be set before the thread starts, since the worker writes into this object through a
    // reference. It lives on the heap, so the reference stays valid when FinishImport moves the
    // pointer.
    m_import = std::make_unique<Import>();
    ShowImporting(true);
    m_import->worker = std::thread([this, &import = *m_import, path = *path] {
        try {
            import.file = ReadWordListFile(path, &import.stop);
            // Sorting is skipped after a read error or a stop, as nobody would show the lines.
            if (import.file.error.empty() && !import.stop)
                import.lines = WordListBox::Arrange(import.file.entries);
        } catch (const std::exception& e) { // out of memory, say: the list stays as it was
            import.file.error = FormatText(texts::kFileUnreadable, path, e.what());
        }
        // Runs on the dialog's thread; dropped when the dialog is gone.
        QMetaObject::invokeMethod(this, [this] { FinishImport(); }, Qt::QueuedConnection);
    });
}

void Dia_Listedit::FinishImport()
{
    // Without an import there is no worker to join and no result to take.
    if (!m_import)
        return;
    // Moving the pointer out clears m_import, so the dialog counts as idle again from here on,
    // also on the error path. The join is brief, because queueing this call is the last thing the
    // worker does.
    const std::unique_ptr<Import> import = std::move(m_import);
    import->worker.join();
    ShowImporting(false);
    if (!import->file.error.empty()) {
        ShowFileError(import->file.error);
        return;
    }
    // The lines were arranged from exactly these entries, so the two are replaced together. The
    // sorting is already done, which spares the dialog's thread a call of RefreshList.
    m_list = std::move(import->file.entries);
    m_box->ShowLines(std::move(import->lines));
}

void Dia_Listedit::ShowImporting(bool importing)
{
    // Searches the dialog's children rather than a fixed set, so a button added later is also
    // locked during an import. Cancel stays usable, as it is the way to drop the import.
    for (QPushButton* button : findChildren<QPushButton*>())
        if (button != Buttons()->button(QDialogButtonBox::Cancel))
            button->setEnabled(!importing);
    m_box->setEnabled(!importing);
    if (importing)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

void Dia_Listedit::OnExport()
{
    const auto path = Seams().ChooseFile(this, texts::kSaveFileCaption, kTextFilter, true);
    if (!path)
        return;
    // Writes m_list and not the box, so the file gets the stored order instead of the sorted one.
    if (const auto error = WriteWordListFile(WithTextExtension(*path), m_list))
        ShowFileError(*error);
}

void Dia_Listedit::ShowFileError(const std::string& error)
{
    Seams().ShowMessage(this, error, FormatResourceMessage(TextId::ErrorCaption), MessageIcon::Error);
}

} // namespace kavrin::configui
