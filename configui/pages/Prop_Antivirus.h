// Prop_Antivirus: the antivirus engine (off or integrated; a stored choice
// of the former external scanner stays checked on its hidden button), how
// often its signatures are updated (only with the integrated engine), what
// happens to a mail with a virus, and the virus operator's address.
#pragma once

#include "configui/framework/PropertyPage.h"
#include "configui/framework/RadioGroup.h"
#include "configui/logic/PageValues.h"

class QLineEdit;

namespace kavrin::configui {

class Prop_Antivirus : public PropertyPage {
public:
    Prop_Antivirus(AntivirusValues& values, UiSeams& seams);

    void OnEngineChoice();
    void UpdateControls();

protected:
    void BuildControls() override;
    void DoDataExchange(DataExchange& dx) override;
    void OnInitDialog() override;

private:
    AntivirusValues& m_values;
    RadioGroup m_action{this};
    RadioGroup m_engine{this};
    RadioGroup m_update{this};
    QLineEdit* m_operator = nullptr;
};

} // namespace kavrin::configui
