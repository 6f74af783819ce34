// Dia_Listedit ("Wortliste"): one word list, on a copy (m_list), shown
// sorted while the list keeps the order of adding and importing. An entry
// is added through Dia_UniversalAdd as typed and removed; a text file is
// imported in place of the list (its trimmed, non-blank lines in file
// order, whatever its encoding) or the list exported to one in its stored
// order. A cancelled file dialog changes nothing, and a file that cannot
// be read or written is reported and leaves the list as it was.
#pragma once

#include "configui/framework/DialogBase.h"

#include <string>
#include <vector>

class QLabel;

namespace kavrin::configui {

class ItemListBox;

class Dia_Listedit : public DialogBase {
public:
    Dia_Listedit(std::vector<std::string> list, std::string title, UiSeams& seams, QWidget* parent = nullptr);

    void RefreshList();
    void OnAdd();
    void OnRemove();
    void OnImport();
    void OnExport();

    std::vector<std::string> m_list;
    std::string m_strTitle;

protected:
    void DoDataExchange(DataExchange&) override {}

private:
    void ShowFileError(const std::string& error);

    ItemListBox* m_box;
};

} // namespace kavrin::configui
