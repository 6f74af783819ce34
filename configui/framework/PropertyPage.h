// PropertyPage: one page of a property sheet. The page object, with the
// values it edits, exists for the sheet's whole run, but its controls are
// made only when the page is first shown (BuildControls, then
// OnInitDialog): a page the user never opens never touches its values.
// Leaving the page takes its controls' values (OnKillActive); when that
// fails the page stays. On OK every page that was shown runs OnApply; a
// page that answers false keeps the sheet open.
#pragma once

#include "configui/framework/DataExchange.h"
#include "configui/framework/UiSeams.h"

#include <QWidget>
#include <string>

namespace kavrin::configui {

class PropertyPage : public QWidget {
public:
    PropertyPage(std::string caption, UiSeams& seams);

    [[nodiscard]] const std::string& Caption() const { return m_caption; }
    [[nodiscard]] bool IsBuilt() const { return m_built; }
    // Makes the controls and fills them, once.
    void EnsureBuilt();

    // Values to the controls (save false) or back with their checks; false
    // when a check refused a value (its warning was shown).
    bool UpdateData(bool save);

    virtual bool OnKillActive() { return UpdateData(true); }
    virtual bool OnApply() { return true; }

protected:
    virtual void BuildControls() = 0;
    virtual void DoDataExchange(DataExchange& dx) = 0;
    virtual void OnInitDialog() { UpdateData(false); }

    [[nodiscard]] UiSeams& Seams() const { return m_seams; }

private:
    std::string m_caption;
    UiSeams& m_seams;
    bool m_built = false;
};

} // namespace kavrin::configui
