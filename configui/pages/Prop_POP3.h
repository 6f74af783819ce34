// Prop_POP3 ("POP3/IMAP"): the polled accounts, the accepted recipient
// domains and the number of messages fetched per pass. Both lists are
// shown sorted; each line finds its entry through its item data. An
// account is edited in Dia_POP3Setting (a changed account moves to the end
// of the polling order), switched off and on in place, and removed; a
// domain is added through Dia_AddDomain (lower case, without "@" and "*")
// and removed.
#pragma once

#include "configui/framework/PropertyPage.h"
#include "configui/logic/PageValues.h"

class QLineEdit;

namespace kavrin::configui {

class ItemListBox;

class Prop_POP3 : public PropertyPage {
public:
    Prop_POP3(Pop3Values& values, UiSeams& seams);

    bool OnApply() override { return UpdateData(true); }
    void RefreshLists();
    void OnAddAccount();
    void OnChangeAccount();
    void OnRemoveAccount();
    void OnToggleAccount();
    void OnAddDomain();
    void OnRemoveDomain();

protected:
    void BuildControls() override;
    void DoDataExchange(DataExchange& dx) override;
    void OnInitDialog() override;

private:
    Pop3Values& m_values;
    ItemListBox* m_accounts = nullptr;
    ItemListBox* m_domains = nullptr;
    QLineEdit* m_perPass = nullptr;
};

} // namespace kavrin::configui
