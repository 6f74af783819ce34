// The configuration sheet's page table and its run on a configuration.
#include "configui/sheet/ConfigSheet.h"

#include "configui/framework/QtText.h"
#include "configui/logic/ConnectionRules.h"
#include "configui/logic/SheetStorage.h"
#include "configui/logic/SheetTransfer.h"
#include "configui/pages/Prop_Advanced.h"
#include "configui/pages/Prop_Antivirus.h"
#include "configui/pages/Prop_Connection.h"
#include "configui/pages/Prop_General.h"
#include "configui/pages/Prop_POP3.h"
#include "configui/pages/Prop_Rules.h"
#include "configui/pages/Prop_Spam.h"
#include "configui/pages/Prop_SMTP.h"
#include "configui/pages/Prop_Schedule.h"
#include "core/FormatResourceMessage.h"
#include "core/config/Kavrin_Configuration.h"
#include "res/TextIds.h"

#include <memory>
#include <optional>

namespace kavrin::configui {

// The table is built on the first call and shared by all later ones. Its order is the tab order,
// and code that selects a tab by number depends on it: index 3 is the Connection page. Each maker
// returns a new page without a parent, which the caller has to take over.
const std::vector<PageMaker>& ConfigPages()
{
    static const std::vector<PageMaker> pages = {
        [](SheetValues& v, UiSeams& s) { return new Prop_General(v.general, s); },
        [](SheetValues& v, UiSeams& s) { return new Prop_POP3(v.pop3, s); },
        [](SheetValues& v, UiSeams& s) { return new Prop_SMTP(v.smtp, s); },
        [](SheetValues& v, UiSeams& s) { return new Prop_Connection(v.connection, s); },
        [](SheetValues& v, UiSeams& s) { return new Prop_Schedule(v.schedule, s); },
        [](SheetValues& v, UiSeams& s) { return new Prop_Antivirus(v.antivirus, s); },
        [](SheetValues& v, UiSeams& s) { return new Prop_Rules(v.rules, s); },
        [](SheetValues& v, UiSeams& s) { return new Prop_Spam(v.spam, s); },
        [](SheetValues& v, UiSeams& s) { return new Prop_Advanced(v.advanced, s); },
    };
    return pages;
}

namespace {

// What measuring a page may meet: nothing is shown, nothing runs.
class MeasuringSeams : public UiSeams {
public:
    // Messages are dropped, a file choice yields no file and a dialog counts as cancelled, so a
    // page that is only being measured cannot open a window.
    void ShowMessage(QWidget*, const std::string&, const std::string&, MessageIcon) override {}
    std::optional<std::string> ChooseFile(QWidget*, const std::string&, const std::string&, bool) override
    {
        return std::nullopt;
    }
    bool RunDialog(QDialog&) override { return false; }
};

} // namespace

// The pages are made over the caller's values, not over a copy, so the values and the seams must
// outlive the sheet.
ConfigSheet::ConfigSheet(SheetValues& values, const SheetOptions& options, UiSeams& seams, QWidget* parent)
    : PropertySheet(ResourceText(options.titleId), parent), m_values(values), m_dialupMissing(options.dialupMissing)
{
    for (const PageMaker& make : ConfigPages()) {
        PropertyPage* page = make(values, seams);
        TellDialupMissing(*page);
        AddPage(page);
    }
}

void ConfigSheet::TellDialupMissing(PropertyPage& page) const
{
    // The cast gives null for every other kind of page, so callers can pass each page without
    // knowing where the Connection page stands in the table.
    if (auto* connection = dynamic_cast<Prop_Connection*>(&page))
        connection->SetDialupMissing(m_dialupMissing);
}

PageSizes ConfigSheet::MeasurePages()
{
    // The throwaway pages work on this copy, so building them cannot change what the user has
    // entered. The copy and the quiet seams are declared before the loop because the pages refer
    // to them.
    SheetValues copy = m_values;
    MeasuringSeams quiet;
    PageSizes sizes;
    for (const PageMaker& make : ConfigPages()) {
        const std::unique_ptr<PropertyPage> page(make(copy, quiet));
        // A page without a parent does not inherit the sheet's font, and its size hints would be
        // computed for the wrong one.
        page->setFont(font());
        TellDialupMissing(*page);
        page->EnsureBuilt();
        // Width and height grow independently: pages of 400x300 and 350x420 give 400x420, which
        // holds both.
        sizes.minimum = sizes.minimum.expandedTo(page->minimumSizeHint());
        sizes.preferred = sizes.preferred.expandedTo(page->sizeHint());
    }
    return sizes;
}

bool RunConfigSheet(Kavrin_Configuration& config, const SheetOptions& options, UiSeams& seams, QWidget* parent,
                    const SheetKeeper& keep)
{
    // Declared before the sheet, which refers to it, and therefore destroyed after it.
    SheetValues values = CopyIn(config, options.rasEntries);
    ConfigSheet sheet(values, options, seams, parent);
    // The edited configuration is made anew on each OK and taken only when
    // kept, so that a Cancel after a refused OK leaves config as it was.
    std::optional<Kavrin_Configuration> edited;
    const auto take = [&] {
        // Each attempt starts from the untouched config, so whatever CopyOut does not set keeps
        // its old value.
        Kavrin_Configuration candidate = config;
        CopyOut(values, candidate);
        if (keep && !keep(candidate, sheet))
            return false;
        edited = std::move(candidate);
        return true;
    };
    sheet.SetOkCheck(take);
    if (!seams.RunDialog(sheet))
        return false;
    // A sheet accepted other than through its OK button is taken now.
    if (!edited && !take())
        return false;
    // The only place that writes to config; each return of false happens before it. One of the two
    // calls of take has filled edited by now.
    config = std::move(*edited);
    // This is only a warning: the values are already taken, and the result stays true.
    if (PostmasterIncomplete(config))
        seams.ShowMessage(nullptr, FormatResourceMessage(options.warningTextId),
                          FormatResourceMessage(options.warningCaptionId), MessageIcon::Warning);
    return true;
}

void ShowConfigSheet(UiSeams& seams, QWidget* parent)
{
    Kavrin_Configuration config;
    std::string error;
    if (!LoadForSheet(config, error)) {
        seams.ShowMessage(parent, error, FormatResourceMessage(TextId::ErrorCaption), MessageIcon::Error);
        // Without a loaded configuration no sheet opens, so an OK cannot store default values over
        // a registry that could not be read.
        return;
    }
    const Kavrin_Configuration loaded = config;
    SheetOptions options;
    options.rasEntries = config.RasEntries;
    options.dialupMissing = LocalDialupMissing();
    (void)RunConfigSheet(config, options, seams, parent, [&](const Kavrin_Configuration& edited, QWidget& sheet) {
        if (SaveFromSheet(loaded, edited, error))
            return true;
        // The refusal is shown over the sheet, which is still open, and the user can correct the
        // entries or press OK again.
        seams.ShowMessage(&sheet, error, FormatResourceMessage(TextId::ErrorCaption), MessageIcon::Error);
        return false;
    });
}

} // namespace kavrin::configui
