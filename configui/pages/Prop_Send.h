// Prop_Send ("Ausgehend"): the relay of outgoing mail through the
// provider's SMTP server: whether it is on, the server and ports, the
// login, and when mail is passed on. The sheet carries its values through
// unchanged but does not show it.
#pragma once

#include "configui/framework/PropertyPage.h"
#include "configui/framework/RadioGroup.h"
#include "configui/logic/PageValues.h"

class QCheckBox;
class QLineEdit;

namespace kavrin::configui {

class Prop_Send : public PropertyPage {
public:
    Prop_Send(SendValues& values, UiSeams& seams);

    void OnAuthentication();
    void OnRouting();
    void UpdateControls();

protected:
    void BuildControls() override;
    void DoDataExchange(DataExchange& dx) override;
    void OnInitDialog() override;

private:
    SendValues& m_values;
    RadioGroup m_forwarding{this};
    QCheckBox* m_routing = nullptr;
    QCheckBox* m_auth = nullptr;
    QCheckBox* m_popFirst = nullptr;
    QLineEdit* m_server = nullptr;
    QLineEdit* m_port = nullptr;
    QLineEdit* m_ownPort = nullptr;
    QLineEdit* m_user = nullptr;
    QLineEdit* m_password = nullptr;
};

} // namespace kavrin::configui
