// SpamServerList: the list of DNS blacklist zones that the program's maker
// publishes as "spamservers.xml" on its web server, and its merge into the
// configuration. The file's element "lists" has one child per zone, named
// after the zone. A zone is added once: a name that the configuration
// already holds, exactly, is skipped. Names come from a web server, so only
// a name that can be a DNS zone (letters, digits, "-", "_" and ".", at most
// 253 characters) is taken. Nothing in the service calls the download; it
// changes the configuration in memory only.
#pragma once

class Kavrin_Configuration;
class ccXML_Element;

namespace kavrin::spam {

// The maker's web server, and the file fetched from it into the working
// directory.
inline constexpr const char* kSpamServerListHost = "www.kavrin.example";
inline constexpr const char* kSpamServerListFile = "spamservers.xml";

// Appends a zone record for each new zone that the tree's element "lists"
// names, in file order.
void MergeSpamServerList(const ccXML_Element& tree, Kavrin_Configuration& config);

// Fetches the list by HTTP GET (through the HTTP proxy when one is set,
// from the local address External_source_IP), writes the body unchanged to
// spamservers.xml, loads that file and merges it. Never throws and reports
// nothing: a list that cannot be had changes nothing.
void DownloadSpamServerList(Kavrin_Configuration& config);

} // namespace kavrin::spam
