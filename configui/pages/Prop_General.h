// Prop_General: the log file (one file of limited size, or one file per
// day) and the postmaster address.
#pragma once

#include "configui/framework/PropertyPage.h"
#include "configui/framework/RadioGroup.h"
#include "configui/logic/PageValues.h"

class QLineEdit;

namespace kavrin::configui {

class Prop_General : public PropertyPage {
public:
    Prop_General(GeneralValues& values, UiSeams& seams);

    // Log file size in kilobytes.
    static constexpr int kMinLogSize = 0;
    static constexpr int kMaxLogSize = 10000;

protected:
    void BuildControls() override;
    void DoDataExchange(DataExchange& dx) override;

private:
    GeneralValues& m_values;
    RadioGroup m_logMode{this};
    QLineEdit* m_logSize = nullptr;
    QLineEdit* m_postmaster = nullptr;
};

} // namespace kavrin::configui
