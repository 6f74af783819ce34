// Dia_AddDomainExchange ("Automatische Domainersetzung"): a recipient
// domain and the domain that replaces it in incoming mail. OK needs both
// (after dropping "@" and "->", which the page does as well).
#pragma once

#include "configui/framework/DialogBase.h"

#include <string>

class QLineEdit;

namespace kavrin::configui {

class Dia_AddDomainExchange : public DialogBase {
public:
    explicit Dia_AddDomainExchange(UiSeams& seams, QWidget* parent = nullptr);

    void OnButtonOK() { OnOK(); }

    std::string m_strOld;
    std::string m_strNew;

protected:
    void DoDataExchange(DataExchange& dx) override;

private:
    QLineEdit* m_old;
    QLineEdit* m_new;
};

} // namespace kavrin::configui
