// The reload request (General\Updated): a program that saved settings in the
// registry raises it, and the running service answers it by loading them.
// Only these functions touch the flag. The service reads, loads and clears
// in one registry transaction, so a save committed by another program
// either lands before that transaction (and is loaded) or after it (and
// raises the flag again for the next check): it can never be cleared
// unread. A load by any other program leaves the flag alone.
#pragma once

class Kavrin_Configuration;

namespace kavrin::config {

// The flag's registry value, in section "General" of the product key.
inline constexpr const char* kReloadFlagSection = "General";
inline constexpr const char* kReloadFlag = "Updated";

// Asks the running service to reload; savers call it inside the
// transaction of their save, so the save and its request land together.
// False when the request was not written (the transaction then fails too).
[[nodiscard]] bool RequestReload();

// The service's minute check: when a reload is asked for, loads `config`
// from the registry and answers the request, in one transaction. True when
// it loaded. A request that could not be answered (a registry the service
// may only read) is said in config.RegistryLoadFindings, since it makes
// every minute load again.
bool TakeReloadRequest(Kavrin_Configuration& config);

// The service's start: loads `config` and answers a request that may be
// pending, since the start loads everything anyway.
void LoadAnsweringReloadRequest(Kavrin_Configuration& config);

} // namespace kavrin::config
