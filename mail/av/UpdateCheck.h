// The antivirus update check at the start of a mail cycle: whether the
// signature update is due (hourly, or daily with AV_Update 1; always in a
// delivery-only cycle and in the first cycle after the service started),
// the update itself, and the engine's version text kept current in the
// configuration and the registry. Last_Update moves after every run (in
// memory), so a host that fails is tried again only when the next interval
// is due; the registry keeps the time of the last run that completed. Each
// cycle also says when the installed signatures are older than
// kOutdatedAfterDays (once a day), and tries again a plug-in trial that
// could not run.
#pragma once

#include "mail/av/AntivirusRecord.h"
#include "core/CycleKind.h"

#include <ctime>

namespace kavrin {
struct MailContext;
}

namespace kavrin::av {

void CheckAntivirusUpdate(const MailContext& mail, CycleKind kind, const AntivirusRecord& record, std::time_t now);

// Starts the engine to learn its version text, stores it in the record and
// the registry, and unloads the engine again.
void RecordEngineVersion(const MailContext& mail, const AntivirusRecord& record);

} // namespace kavrin::av
