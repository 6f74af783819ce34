// Prop_SMTP ("Exchange"): the Exchange server, its port and timeout, and
// the three reactions to Exchange's refusals, chosen by text from sorted,
// editable boxes (ExchangeReactions.h maps texts and values). The
// reactions are read back only on OK and only for a text that is one of
// the box's own entries; any other text keeps the stored reaction.
#pragma once

#include "configui/framework/PropertyPage.h"
#include "configui/logic/ExchangeReactions.h"
#include "configui/logic/PageValues.h"

class QLineEdit;

namespace kavrin::configui {

class ItemComboBox;

class Prop_SMTP : public PropertyPage {
public:
    Prop_SMTP(SmtpValues& values, UiSeams& seams);

    static constexpr int kMinTimeout = 60;
    static constexpr int kMaxTimeout = 5000;

    bool OnApply() override;

protected:
    void BuildControls() override;
    void DoDataExchange(DataExchange& dx) override;
    void OnInitDialog() override;

private:
    struct Reaction {
        ReactionBox box;
        ItemComboBox* combo;
        int& value;
    };
    [[nodiscard]] std::vector<Reaction> Reactions();

    SmtpValues& m_values;
    QLineEdit* m_server = nullptr;
    QLineEdit* m_port = nullptr;
    QLineEdit* m_timeout = nullptr;
    ItemComboBox* m_unknownRecipient = nullptr;
    ItemComboBox* m_refused = nullptr;
    ItemComboBox* m_noSender = nullptr;
};

} // namespace kavrin::configui
