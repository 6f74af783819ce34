// Prop_Connection ("Verbindung"): a direct connection or a dial-up
// connection (name, user, password, hang-up after the download, polls
// while a connection is up), and the HTTP proxy. The FTP proxy's controls
// are hidden; their values pass through unchanged. ConnectionRules.h
// decides the list's entries and the enabling; opening the page and
// pressing OK changes no stored value.
#pragma once

#include "configui/framework/PropertyPage.h"
#include "configui/framework/RadioGroup.h"
#include "configui/logic/PageValues.h"

class QCheckBox;
class QLabel;
class QLineEdit;

namespace kavrin::configui {

class ItemComboBox;

class Prop_Connection : public PropertyPage {
public:
    Prop_Connection(ConnectionValues& values, UiSeams& seams);

    // Why dial-up cannot work where the service runs (pppd or its
    // connections missing); empty when it can. Shown in the dial-up group,
    // and the dial-up choice is then not offered.
    void SetDialupMissing(std::string why) { m_dialupMissing = std::move(why); }

    bool OnApply() override;
    void OnConnectionChoice() { TakeAndUpdate(); }
    void OnAutoPoll() { TakeAndUpdate(); }
    void OnFtpProxy() { TakeAndUpdate(); }
    void OnHttpProxy() { TakeAndUpdate(); }
    void UpdateControls();

protected:
    void BuildControls() override;
    void DoDataExchange(DataExchange& dx) override;
    void OnInitDialog() override;

private:
    void TakeAndUpdate();

    ConnectionValues& m_values;
    // As the page found them, so that viewing keeps them.
    std::string m_storedConnection;
    bool m_dialupStored = false;
    std::string m_dialupMissing;
    QLabel* m_missing = nullptr;

    RadioGroup m_kind{this};
    ItemComboBox* m_connection = nullptr;
    QLineEdit* m_user = nullptr;
    QLineEdit* m_password = nullptr;
    QCheckBox* m_hangUp = nullptr;
    QCheckBox* m_autoPoll = nullptr;
    QLineEdit* m_minutes = nullptr;
    QCheckBox* m_anyConnection = nullptr;
    QCheckBox* m_useHttp = nullptr;
    QLineEdit* m_httpHost = nullptr;
    QLineEdit* m_httpPort = nullptr;
    QCheckBox* m_useFtp = nullptr;
    QLineEdit* m_ftpHost = nullptr;
    QLineEdit* m_ftpPort = nullptr;
};

} // namespace kavrin::configui
