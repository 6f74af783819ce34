#include "core/config/ReloadRequest.h"

#include "core/config/Kavrin_Configuration.h"
#include "core/registry/RegistryValueFunctions.h"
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
        SetRegistryBool(kProduct, kSection, kFlag, false);
        // The registry layer reports a file that cannot be written.
        (void)transaction.Commit();
    }
    config.RefreshRasEntries();
    return true;
}

} // namespace

void RequestReload() { SetRegistryBool(kProduct, kSection, kFlag, true); }

bool TakeReloadRequest(Kavrin_Configuration& config) { return LoadAndAnswer(config, false); }

void LoadAnsweringReloadRequest(Kavrin_Configuration& config) { (void)LoadAndAnswer(config, true); }

} // namespace kavrin::config
