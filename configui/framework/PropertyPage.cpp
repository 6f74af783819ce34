// A sheet page built at its first show.
#include "configui/framework/PropertyPage.h"

namespace kavrin::configui {

PropertyPage::PropertyPage(std::string caption, UiSeams& seams) : caption_(std::move(caption)), seams_(seams) {}

void PropertyPage::EnsureBuilt()
{
    if (built_)
        return;
    built_ = true;
    BuildControls();
    OnInitDialog();
}

bool PropertyPage::UpdateData(bool save)
{
    return RunDataExchange(save, seams_, this, [this](DataExchange& dx) { DoDataExchange(dx); });
}

} // namespace kavrin::configui
