// A sheet page built at its first show.
#include "configui/framework/PropertyPage.h"

namespace kavrin::configui {

PropertyPage::PropertyPage(std::string caption, UiSeams& seams) : m_caption(std::move(caption)), m_seams(seams) {}

void PropertyPage::EnsureBuilt()
{
    if (m_built)
        return;
    m_built = true;
    BuildControls();
    OnInitDialog();
}

bool PropertyPage::UpdateData(bool save)
{
    return RunDataExchange(save, m_seams, this, [this](DataExchange& dx) { DoDataExchange(dx); });
}

} // namespace kavrin::configui
