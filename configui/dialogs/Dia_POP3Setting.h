// Dia_POP3Setting ("POP3/IMAP Server Einstellungen"): one polled account on
// a copy of its record. The server type switches a standard port to the new
// type's standard port; the display name follows user and server while it
// has their form "user/server" and stays once the user gave it another.
// OK needs a timeout of 10 to 1200 seconds and whole numbers for port and
// days; then the fields go into the record copy (m_account), server, user
// and addresses trimmed.
#pragma once

#include "configui/framework/DialogBase.h"
#include "configui/framework/RadioGroup.h"
#include "core/config/ConfigRecords.h"

#include <string>

class QCheckBox;
class QLineEdit;

namespace kavrin::configui {

class Dia_POP3Setting : public DialogBase {
public:
    Dia_POP3Setting(const POP3_IMAP_Properties& account, UiSeams& seams, QWidget* parent = nullptr);

    void OnOK() override;
    // The enabling rules of the mailbox kind, the reroute check and the keep mode.
    void UpdateControls();
    void OnServerTypeChanged();
    // The user name or server was edited.
    void OnChangeUserOrServer();

    std::string m_strForward;
    std::string m_strPassword;
    int m_nPort = 110;
    std::string m_strServer;
    std::string m_strUser;
    int m_nKind = -1; // 0 collective mailbox filtered by domains, 1 single mailbox forwarded
    int m_nTimeout = 0;
    POP3_IMAP_Properties m_account;
    int m_nKeepMode = 0; // 0 delete, 1 keep, 2 keep for m_nDays days
    int m_nDays = 0;
    int m_bReroute = 0;
    std::string m_strRerouteTo;
    int m_nServerType = 0; // 0 POP3, 1 POP3-SSL, 2 IMAP, 3 IMAP-SSL
    std::string m_strDisplayName;

protected:
    void DoDataExchange(DataExchange& dx) override;

private:
    void BuildControls();

    RadioGroup m_kindGroup{this};
    RadioGroup m_keepGroup{this};
    RadioGroup m_typeGroup{this};
    QLineEdit* m_forward = nullptr;
    QLineEdit* m_password = nullptr;
    QLineEdit* m_port = nullptr;
    QLineEdit* m_server = nullptr;
    QLineEdit* m_user = nullptr;
    QLineEdit* m_timeout = nullptr;
    QLineEdit* m_days = nullptr;
    QCheckBox* m_reroute = nullptr;
    QLineEdit* m_rerouteTo = nullptr;
    QLineEdit* m_displayName = nullptr;
    // User and server as the display name last followed them.
    std::string m_followedUser;
    std::string m_followedServer;
};

} // namespace kavrin::configui
