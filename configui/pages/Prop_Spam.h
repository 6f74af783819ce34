// Prop_Spam ("Spam"): the anti-spam switch, what happens to spam (to the
// spam operator, delivered with "[SPAM]" in the subject, or deleted), the
// DNS blacklist servers (sorted; added and changed in DiaBlocklist, a
// changed server moving to the end of the query order) and the twelve word
// lists of the whitelist and blacklist, one row each from WordListRows():
// a label with the list's entry count and a button that edits the list in
// Dia_Listedit (OK replaces the page's list, Cancel keeps it).
#pragma once

#include "configui/framework/PropertyPage.h"
#include "configui/framework/RadioGroup.h"
#include "configui/logic/PageValues.h"
#include "configui/logic/WordLists.h"

#include <array>

class QCheckBox;
class QLabel;
class QLineEdit;

namespace kavrin::configui {

class ItemListBox;

class Prop_Spam : public PropertyPage {
public:
    Prop_Spam(SpamValues& values, UiSeams& seams);

    // The server list and the word-list counts (the other controls keep
    // what the user has entered).
    void RefreshLists();
    void OnAddServer();
    void OnRemoveServer();
    void OnChangeServer();
    // The "..." button of a word-list row (an index into WordListRows()).
    void OnEditWordList(std::size_t row);
    void EditWordList(std::vector<std::string>& list, const std::string& title);

protected:
    void BuildControls() override;
    void DoDataExchange(DataExchange& dx) override;
    void OnInitDialog() override;

private:
    SpamValues& m_values;
    ItemListBox* m_servers = nullptr;
    RadioGroup m_action{this};
    QLineEdit* m_operator = nullptr;
    QCheckBox* m_enable = nullptr;
    std::array<QLabel*, kWordListRowCount> m_labels{};
};

} // namespace kavrin::configui
