// Dia_Listedit ("Wortliste"): one word list, on a copy (m_list), shown
// sorted while the list keeps the order of adding and importing. An entry
// is added through Dia_UniversalAdd as typed and removed; a text file is
// imported in place of the list (its trimmed, non-blank lines in file
// order, whatever its encoding) or the list exported to one in its stored
// order. A cancelled file dialog changes nothing, and a file that cannot
// be read or written is reported and leaves the list as it was.
//
// An import reads and sorts its file on a thread of its own, so the window
// keeps painting however long the file is; meanwhile the list and every
// button but Cancel wait, and Cancel (or closing) drops the import.
#pragma once

#include "configui/framework/DialogBase.h"

#include <memory>
#include <string>
#include <vector>

class QLabel;

namespace kavrin::configui {

class WordListBox;

class Dia_Listedit : public DialogBase {
public:
    Dia_Listedit(std::vector<std::string> list, std::string title, UiSeams& seams, QWidget* parent = nullptr);
    ~Dia_Listedit() override;

    void RefreshList();
    void OnAdd();
    void OnRemove();
    void OnImport();
    void OnExport();
    // Whether an import is still on its way into the list.
    [[nodiscard]] bool Importing() const { return m_import != nullptr; }

    std::vector<std::string> m_list;
    std::string m_strTitle;

protected:
    void DoDataExchange(DataExchange&) override {}

private:
    struct Import;

    void FinishImport();
    void ShowImporting(bool importing);
    void ShowFileError(const std::string& error);

    WordListBox* m_box;
    std::unique_ptr<Import> m_import;
};

} // namespace kavrin::configui
