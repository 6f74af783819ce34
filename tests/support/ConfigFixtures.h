// Configuration fixtures shared by the test folders: a configuration with
// every member and list set to a value that differs from all of its
// defaults (driven by the member table), and a dump of a registry key tree
// for whole-tree, byte-for-byte comparisons.
#pragma once

#include "core/config/Kavrin_Configuration.h"

#include <map>
#include <string>

namespace kavrin::test {

// Every scalar and list member set; salt makes two populated configurations
// differ in every value.
void PopulateEverything(Kavrin_Configuration& c, int salt = 0);

// Delivery to an Exchange stand-in on 127.0.0.1:port for the domain
// firma.test (postmaster@firma.test), 10 s time-out, any local address.
void UseLoopbackExchange(Kavrin_Configuration& c, unsigned port);

// The relay client on, to a relay server on 127.0.0.1:port without
// authentication, not waiting for a mailbox cycle; 10 s time-out.
void UseLoopbackRelay(Kavrin_Configuration& c, unsigned port);

// Every value below HKEY_LOCAL_MACHINE\SOFTWARE\<product>, as
// "sub\key\path|value name" -> type and bytes.
std::map<std::string, std::string> DumpRegistry(const std::string& product);

} // namespace kavrin::test
