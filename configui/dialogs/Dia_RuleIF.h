// Dia_RuleIF ("Bedingung"): one condition of a distribution rule, on a copy
// (m_condition): what is searched (recipient, sender, subject, attachment
// name, body, header), the text, whether the rule runs when the text is
// found or when it is not, and a size limit below which alone the body is
// searched. OK needs a whole number as the limit; a stored kind that no
// button stands for stays until the user picks one.
#pragma once

#include "configui/framework/DialogBase.h"
#include "configui/framework/RadioGroup.h"
#include "core/config/DisRule.h"

#include <string>

class QCheckBox;
class QLineEdit;

namespace kavrin::configui {

class Dia_RuleIF : public DialogBase {
public:
    Dia_RuleIF(const DisRuleIF& condition, UiSeams& seams, QWidget* parent = nullptr);

    void OnOK() override;

    DisRuleIF m_condition;
    int m_nSense = -1; // 0 when found, 1 when not found
    std::string m_strText;
    int m_nKind = -1; // IFtype
    int m_bSizeCheck = 0;
    int m_nSizeLimit = 0; // kilobytes

protected:
    void DoDataExchange(DataExchange& dx) override;

private:
    RadioGroup m_senseGroup{this};
    RadioGroup m_kindGroup{this};
    QLineEdit* m_text;
    QCheckBox* m_sizeCheck;
    QLineEdit* m_sizeLimit;
};

} // namespace kavrin::configui
