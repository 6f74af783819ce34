// Kavrin_Configuration: every setting of the mail connector in one object,
// a base of the service's application object and of the administrator's
// main dialog. Its scalar members are declared from the one member table
// (ConfigMembers.inc), which also drives the registry store, the
// configuration text and the defaults. Lists hold their records through
// shared pointers: copying a configuration copies the lists and shares the
// records; whoever changes a record in place changes it for every copy, so
// the loaders and the text reader always make new records.
//
// The registry store (ConfigRegistryStore.cpp) loads and saves it in one
// registry transaction each; the text form is in ConfigText.h.
#pragma once

#include "core/config/ConfigRecords.h"
#include "core/config/DisRule.h"
#include "core/config/FilterLists.h"

#include <ctime>
#include <memory>
#include <string>
#include <vector>

class Kavrin_Configuration {
public:
    // Accepted local recipient domains, lower case.
    std::vector<std::string> Domains;
    // Polled accounts in polling order.
    std::vector<std::shared_ptr<POP3_IMAP_Properties>> Mailboxes;
    // Fixed poll times (Schedule_Mode 1).
    std::vector<std::shared_ptr<Scheduletime>> Schedule;
    // Distribution rules in evaluation order.
    std::vector<std::shared_ptr<DisRule>> Rules;
    // DNS blacklist zones in query order.
    std::vector<std::shared_ptr<Spamserver_Properties>> Spamservers;
    FilterLists Blacklist;
    FilterLists Whitelist;
    // Recipient-domain replacements.
    std::vector<std::shared_ptr<sExchanged_Domain>> Exchanged_Domains;
    // "Default", "Automatic", then the host's IPv4 addresses; not stored,
    // rebuilt after every registry load.
    std::vector<std::string> LocalAddresses;
    // Names of the dial-up phone-book entries; not stored, read at each load.
    std::vector<std::string> RasEntries;

    // The scalar settings: Server, Port, Postmaster, ..., remove_sensitivity,
    // Current_Logfile_Date, Last_Update, ProgramFolder, StartDirectory,
    // ExternalAddressInUse, InternalAddressInUse (see ConfigMembers.inc).
#define CFG_INT(name, section, ctor, ...) int name = ctor;
#define CFG_BOOL(name, section, ctor, ...) bool name = ctor;
#define CFG_STR(name, section, ctor, ...) std::string name = ctor;
#define CFG_TIME(name, section, ctor, ...) std::time_t name = ctor;
#define CFG_LIST(...)
#define CFG_RESERVED(...)
#define CFG_BREAK()
#include "core/config/ConfigMembers.inc"
#undef CFG_INT
#undef CFG_BOOL
#undef CFG_STR
#undef CFG_TIME
#undef CFG_LIST
#undef CFG_RESERVED
#undef CFG_BREAK

    // The load as the programs use it: one-time migration of older layouts,
    // then the phone-book entries. The reload request is left alone (the
    // service answers it through ReloadRequest.h). While the loaded
    // configuration has neither a mailbox nor an Exchange server (a new,
    // emptied or damaged file, or only defaults), RegistryDefaultsWarning
    // says so, naming the file; otherwise that text is empty.
    void LoadFromRegistry();
    std::string RegistryDefaultsWarning;
    // What the last load found that it could not use as stored, one log
    // line each: a value of a type its setting cannot have (the setting got
    // its default), a value name the load does not know, a reload request
    // that could not be answered. Empty after a clean load.
    std::vector<std::string> RegistryLoadFindings;
    // The registry part of that load, in one transaction (an enclosing one
    // of the caller's included).
    void LoadStoredSettings();
    // Writes every stored setting in one transaction (or the caller's).
    // False when the registry did not take the whole configuration: then
    // nothing of it was kept, and the registry holds what it held before.
    [[nodiscard]] bool SaveToRegistry() const;
    // Writes only the stored settings that differ from `loaded` (what the
    // editor started from; a changed list is written whole), so values that
    // another program wrote meanwhile stay. One transaction (or the caller's).
    // True when anything was written.
    bool SaveChangesToRegistry(const Kavrin_Configuration& loaded) const;
    // Replaces every stored member by what is stored under
    // SOFTWARE\<keyName>, then rebuilds the local-address list.
    void LoadFromRegistryKey(const std::string& keyName);
    [[nodiscard]] bool SaveToRegistryKey(const std::string& keyName) const;

    void ClearMailboxes() { Mailboxes.clear(); }
    void ClearSchedule() { Schedule.clear(); }
    void ClearSpamservers() { Spamservers.clear(); }
    void ClearRules() { Rules.clear(); }
    void ClearWhitelist() { Whitelist.Clear(); }
    void ClearBlacklist() { Blacklist.Clear(); }
    void ClearExchangedDomains() { Exchanged_Domains.clear(); }

    // Rebuilds LocalAddresses from the network interfaces and seeds the
    // empty in-use addresses with the first one.
    void BuildLocalAddressList();
    // The same with the host's addresses given (first = preferred).
    void BuildLocalAddressList(const std::vector<std::string>& hostAddresses);

    // Reads the phone-book entry names into RasEntries.
    void RefreshRasEntries();

    // Compares every member and list, records by value.
    bool SameSettings(const Kavrin_Configuration& other) const;
};

namespace kavrin::config {

// The local-address choice list: "Default", "Automatic", then the host's
// addresses in order.
[[nodiscard]] std::vector<std::string> LocalAddressChoices(const std::vector<std::string>& hostAddresses);
// An in-use address that is still empty becomes the host's first address.
void SeedAddressInUse(std::string& addressInUse, const std::vector<std::string>& hostAddresses);

} // namespace kavrin::config
