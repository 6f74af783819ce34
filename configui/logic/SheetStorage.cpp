// Registry load and save around the configuration sheet.
#include "configui/logic/SheetStorage.h"

#include "configui/logic/UiTexts.h"
#include "core/FormatText.h"
#include "core/registry/RegistryValueFunctions.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryTransaction.h"

namespace kavrin::configui {

namespace {

constexpr const char* kProduct = "Kavrin";
constexpr const char* kGeneral = "General";
constexpr const char* kUpdated = "Updated";

} // namespace

bool LoadForSheet(Kavrin_Configuration& config, std::string& error)
{
    RegistryTransaction transaction;
    if (transaction.active()) {
        const bool pending = GetRegistryBool(kProduct, kGeneral, kUpdated, false);
        config.LoadFromRegistry();
        if (pending)
            SetRegistryBool(kProduct, kGeneral, kUpdated, true);
        if (transaction.Commit())
            return true;
    }
    error = FormatText(texts::kRegistryUnavailable, RegistryPath());
    return false;
}

bool SaveFromSheet(const Kavrin_Configuration& config, std::string& error)
{
    RegistryTransaction transaction;
    if (transaction.active()) {
        config.SaveToRegistry();
        SetRegistryBool(kProduct, kGeneral, kUpdated, true);
        if (transaction.Commit())
            return true;
    }
    error = FormatText(texts::kRegistryNotSaved, RegistryPath());
    return false;
}

} // namespace kavrin::configui
