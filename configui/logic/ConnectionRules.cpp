// Dial-up list entries and the enabling of the Connection page.
#include "configui/logic/ConnectionRules.h"

#include "configui/logic/UiTexts.h"
#include "core/FormatText.h"

#include <algorithm>

namespace kavrin::configui {

// Works out what the dial-up name list holds, which controls are enabled and what is said when
// dialling cannot work. The list built by DialupListEntries is meant to be passed to EnablingFor,
// where having at least one name makes the dial-up choice available. No state is kept between
// calls.
std::vector<std::string> DialupListEntries(const std::vector<std::string>& rasEntries,
                                           const std::string& storedConnection)
{
    std::vector<std::string> entries = rasEntries;
    // An empty name must stay out: as an entry it would make the list non-empty and enable the
    // dial-up choice with nothing to dial.
    if (!storedConnection.empty() && std::find(entries.begin(), entries.end(), storedConnection) == entries.end())
        entries.push_back(storedConnection);
    return entries;
}

std::string DialupMissingText(const DialupGap& gap)
{
    switch (gap.kind) {
    case DialupGap::kProgram: return FormatText(texts::kDialupNoProgram, gap.path);
    case DialupGap::kPhoneBook: return FormatText(texts::kDialupNoPhoneBook, gap.path);
    case DialupGap::kNoEntries: return FormatText(texts::kDialupNoEntries, gap.path);
    case DialupGap::kNone: break;
    }
    return {};
}

std::string LocalDialupMissing() { return DialupMissingText(SystemDialer()->Gap()); }

ConnectionEnabling EnablingFor(const ConnectionValues& values, const std::vector<std::string>& dialupEntries,
                               bool dialupStored)
{
    ConnectionEnabling e;
    // A stored dial-up kind keeps the choice available even when the list is empty.
    e.dialupChoice = !dialupEntries.empty() || dialupStored;
    const bool dialup = values.connectionKind == 1;
    e.connectionList = e.userName = e.password = e.minutes = e.hangUp = e.autoPoll = dialup;
    // Needs both conditions: kind 0 with the flag set still gives false.
    e.anyConnection = dialup && values.DU_triger_when_active != 0;
    e.httpProxy = values.UseHTTPProxy != 0;
    e.ftpProxy = values.UseFTPProxy != 0;
    return e;
}

} // namespace kavrin::configui
