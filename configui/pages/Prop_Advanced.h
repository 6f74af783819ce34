// Prop_Advanced ("Spezial"): the event log, the patterns stripped from
// recipient addresses (a pattern that does not compile is refused with the
// engine's reason), read-receipt and sensitivity removal, the 27 recipient
// headers evaluated, the domain replacement pairs, and the local addresses
// for external and internal connections (AdvancedRules.h fills and reads
// the address boxes: a stored address that is no longer a choice is kept).
#pragma once

#include "configui/framework/PropertyPage.h"
#include "configui/logic/PageValues.h"

#include <array>

class QCheckBox;
class QLineEdit;

namespace kavrin::configui {

class ItemComboBox;
class ItemListBox;

class Prop_Advanced : public PropertyPage {
public:
    Prop_Advanced(AdvancedValues& values, UiSeams& seams);

    bool OnApply() override;
    void UpdateStripEdits();
    // The pair list and both address boxes, from the page's values.
    void RefreshLists();
    // Only the pair list: a pair added or removed leaves the address boxes
    // as the user set them.
    void RefreshPairList();
    void OnAddDomainReplacement();
    void OnRemoveDomainReplacement();

    // The header names of the 27 checks, in order, with their control ids.
    struct HeaderCheck {
        int id;
        const char* label;
    };
    static const std::array<HeaderCheck, kHeaderFlagCount> kHeaderChecks;

protected:
    void BuildControls() override;
    void DoDataExchange(DataExchange& dx) override;
    void OnInitDialog() override;

private:
    void FillAddressBox(ItemComboBox* box, const std::string& stored);
    [[nodiscard]] std::string AddressOf(const ItemComboBox* box) const;

    AdvancedValues& m_values;
    QCheckBox* m_eventLog = nullptr;
    QCheckBox* m_stripStart = nullptr;
    QCheckBox* m_stripEnd = nullptr;
    QLineEdit* m_startText = nullptr;
    QLineEdit* m_endText = nullptr;
    QCheckBox* m_readReceipts = nullptr;
    QCheckBox* m_sensitivity = nullptr;
    std::array<QCheckBox*, kHeaderFlagCount> m_headers{};
    ItemListBox* m_pairs = nullptr;
    ItemComboBox* m_internal = nullptr;
    ItemComboBox* m_external = nullptr;
};

} // namespace kavrin::configui
