// The word-list dialog: the sorted list, adding, removing, import, export.
#include "configui/dialogs/Dia_Listedit.h"
#include "configui/dialogs/Dia_ListeditIds.h"

#include "configui/dialogs/OneTextDialogs.h"
#include "configui/framework/PageLayout.h"
#include "configui/framework/QtText.h"
#include "configui/framework/SortedBoxes.h"
#include "configui/logic/UiTexts.h"
#include "configui/logic/WordLists.h"
#include "res/TextIds.h"

namespace kavrin::configui {

namespace {

constexpr const char* kTextFilter = "Text Files (*.txt);;All Files (*)";

} // namespace

Dia_Listedit::Dia_Listedit(std::vector<std::string> list, std::string title, UiSeams& seams, QWidget* parent)
    : DialogBase(QStringLiteral("Wortliste"), seams, parent), m_list(std::move(list)), m_strTitle(std::move(title)),
      m_box(Id(new ItemListBox(true, this), ListeditId::List))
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

void Dia_Listedit::RefreshList()
{
    m_box->ShowEntries(m_list, [](const std::string& entry) { return Qs(entry); });
}

void Dia_Listedit::OnAdd()
{
    Dia_UniversalAdd dialog(Seams(), this);
    if (!Seams().RunDialog(dialog))
        return;
    m_list.push_back(dialog.m_text);
    // One line in its place: a list of a hundred thousand words is not
    // shown anew for one more.
    const int row = m_box->AddLine(Qs(m_list.back()), static_cast<int>(m_list.size() - 1));
    m_box->scrollToItem(m_box->item(row));
}

void Dia_Listedit::OnRemove()
{
    if (m_box->EraseSelected(m_list))
        m_box->DropSelectedLine();
}

void Dia_Listedit::OnImport()
{
    const auto path = Seams().ChooseFile(this, texts::kOpenFileCaption, kTextFilter, false);
    if (!path)
        return;
    WordListFile file = ReadWordListFile(*path);
    if (!file.error.empty()) {
        ShowFileError(file.error);
        return;
    }
    m_list = std::move(file.entries);
    RefreshList();
}

void Dia_Listedit::OnExport()
{
    const auto path = Seams().ChooseFile(this, texts::kSaveFileCaption, kTextFilter, true);
    if (!path)
        return;
    if (const auto error = WriteWordListFile(WithTextExtension(*path), m_list))
        ShowFileError(*error);
}

void Dia_Listedit::ShowFileError(const std::string& error)
{
    Seams().ShowMessage(this, error, FormatResourceMessage(TextId::ErrorCaption), MessageIcon::Error);
}

} // namespace kavrin::configui
