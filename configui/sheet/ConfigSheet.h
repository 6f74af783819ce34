// The configuration sheet: every page of the configuration in one modal
// property sheet. RunConfigSheet copies the configuration into the pages'
// values, runs the sheet and, on OK only, copies the values back and warns
// when the postmaster address is incomplete; Cancel leaves the
// configuration exactly as it was. The pages are registered in one table
// (tab order); a page is built only when the user first opens it. A keeper
// given to RunConfigSheet stores the edited configuration on OK, before the
// sheet closes: when it cannot, the sheet stays open with what the user
// entered.
//
// ShowConfigSheet is the setup's configure button: it loads the local
// configuration from the registry, runs the sheet and saves an OK'd
// result, raising the reload request so that a running service takes it.
#pragma once

#include "configui/framework/PropertySheet.h"
#include "configui/logic/PageValues.h"
#include "res/TextIds.h"

#include <functional>
#include <string>
#include <vector>

class Kavrin_Configuration;

namespace kavrin::configui {

// The texts and the dial-up names that differ between the programs that
// show the sheet.
struct SheetOptions {
    int titleId = TextId::ConfigurationTitle;
    int warningTextId = TextId::PostmasterIncomplete;
    int warningCaptionId = TextId::ConfigurationIncomplete;
    std::vector<std::string> rasEntries;
    // Why dial-up cannot work where the service runs; empty when it can.
    std::string dialupMissing;
};

// One entry of the page table: makes the page over the sheet's values.
using PageMaker = std::function<PropertyPage*(SheetValues&, UiSeams&)>;
// The pages of the sheet in tab order.
[[nodiscard]] const std::vector<PageMaker>& ConfigPages();

class ConfigSheet : public PropertySheet {
public:
    ConfigSheet(SheetValues& values, const SheetOptions& options, UiSeams& seams, QWidget* parent = nullptr);

protected:
    // Every page built once on a copy of the values, measured and thrown
    // away: the sheet's own pages stay unbuilt until the user opens them.
    PageSizes MeasurePages() override;

private:
    // Tells the Connection page of a set of pages why dial-up cannot work.
    void TellDialupMissing(PropertyPage& page) const;

    const SheetValues& m_values;
    std::string m_dialupMissing;
};

// Stores the edited configuration when the user pressed OK; false when it
// could not, after telling the user why over the sheet.
using SheetKeeper = std::function<bool(const Kavrin_Configuration& edited, QWidget& sheet)>;

// True when the user pressed OK and the keeper, if any, kept the values
// (config then holds the edited values).
bool RunConfigSheet(Kavrin_Configuration& config, const SheetOptions& options, UiSeams& seams,
                    QWidget* parent = nullptr, const SheetKeeper& keep = {});

// The setup's configure button on the local registry.
void ShowConfigSheet(UiSeams& seams, QWidget* parent = nullptr);

} // namespace kavrin::configui
