// Registry load and save around the configuration sheet.
#include "configui/logic/SheetStorage.h"

#include "configui/logic/UiTexts.h"
#include "core/FormatText.h"
#include "core/config/ReloadRequest.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryTransaction.h"

namespace kavrin::configui {

bool LoadForSheet(Kavrin_Configuration& config, std::string& error)
{
    RegistryTransaction transaction;
    if (transaction.active()) {
        config.LoadFromRegistry();
        // What a load writes on the way (a missing key, the default zones'
        // mark) cannot reach a file this user may only read; the values
        // read are the configuration all the same, and a save tells when
        // it cannot be kept.
        (void)transaction.Commit();
        return true;
    }
    error = FormatText(texts::kRegistryUnavailable, RegistryPath());
    return false;
}

bool SaveFromSheet(const Kavrin_Configuration& loaded, const Kavrin_Configuration& edited, std::string& error)
{
    RegistryTransaction transaction;
    if (transaction.active()) {
        // A request that was not written fails the whole save: settings the
        // service would never load are not reported as saved.
        const bool requested = !edited.SaveChangesToRegistry(loaded) || config::RequestReload();
        if (transaction.Commit() && requested)
            return true;
    }
    error = FormatText(texts::kRegistryNotSaved, RegistryPath());
    return false;
}

} // namespace kavrin::configui
