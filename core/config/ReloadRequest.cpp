#include "core/config/ReloadRequest.h"

#include "core/FormatResourceMessage.h"
#include "core/config/Kavrin_Configuration.h"
#include "core/registry/RegistryValueFunctions.h"
#include "core/registry/RegistryWriteFailure.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryTransaction.h"

namespace kavrin::config {

namespace {

constexpr const char* kProduct = "Kavrin";
constexpr const char* kSection = kReloadFlagSection;
constexpr const char* kFlag = kReloadFlag;

// Loads the stored settings and clears the flag when `always` or when the
// flag is set, in one transaction; the phone book is read after it, outside
// the registry's lock.
bool LoadAndAnswer(Kavrin_Configuration& config, bool always)
{
    {
        RegistryTransaction transaction;
        if (!always && !GetRegistryBool(kProduct, kSection, kFlag, false))
            return false;
        config.LoadStoredSettings();
        // What was read is the configuration even when the answer cannot
        // be written; the load's findings say so to whoever logs them.
        if (!SetRegistryBool(kProduct, kSection, kFlag, false) || !transaction.Commit())
            config.RegistryLoadFindings.push_back(
                FormatResourceMessage(TextId::ReloadRequestNotAnswered, RegistryPath(), RegistryFailureReason()));
    }
    config.RefreshRasEntries();
    return true;
}

} // namespace

bool RequestReload() { return SetRegistryBool(kProduct, kSection, kFlag, true); }

bool TakeReloadRequest(Kavrin_Configuration& config) { return LoadAndAnswer(config, false); }

void LoadAnsweringReloadRequest(Kavrin_Configuration& config) { (void)LoadAndAnswer(config, true); }

} // namespace kavrin::config
