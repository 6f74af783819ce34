// Fetching, storing and merging the published list of blacklist zones.
#include "mail/spam/SpamServerList.h"

#include "core/archive/AtomicFile.h"
#include "core/config/Kavrin_Configuration.h"
#include "core/text/AsciiCase.h"
#include "core/xml/ccXML_Document.h"
#include "mail/message/MessageText.h"
#include "net/http/HttpGet.h"

#include <algorithm>
#include <memory>
#include <string>

namespace kavrin::spam {

namespace {

constexpr std::size_t kMaxZoneName = 253;

// Expects a name already trimmed and lower-cased: an upper-case letter fails here.
// "bl.example.org" passes; an empty name, "a/b" or one with a byte outside ASCII does not.
bool IsZoneName(std::string_view name)
{
    if (name.empty() || name.size() > kMaxZoneName)
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
    });
}

} // namespace

void MergeSpamServerList(const ccXML_Element& tree, Kavrin_Configuration& config)
{
    const ccXML_Element* lists = tree.FindElement("lists");
    if (!lists)
        return;
    for (const auto& child : lists->Children) {
        const std::string name(message_text::Trim(LowerAscii(child->Name)));
        if (!IsZoneName(name))
            continue;
        // Compared with the records as they stand now, including those appended earlier in this
        // loop, so a zone named twice in the file is added once. Null records in the configuration
        // are passed over.
        const bool known = std::any_of(config.Spamservers.begin(), config.Spamservers.end(),
                                       [&](const auto& zone) { return zone && zone->Name == name; });
        if (known)
            continue;
        auto zone = std::make_shared<Spamserver_Properties>();
        zone->Name = name;
        config.Spamservers.push_back(std::move(zone));
    }
}

void DownloadSpamServerList(Kavrin_Configuration& config)
{
    try {
        const std::string host = kSpamServerListHost;
        // The request carries the full URL, the form in which an HTTP proxy learns which server to
        // ask.
        const std::string body = HttpGet(host, "GET http://" + host + "/" + kSpamServerListFile,
                                         config.External_source_IP, config.UseHTTPProxy, config.HTTPProxy,
                                         config.HTTPProxyPort);
        AtomicFile file(kSpamServerListFile);
        file.Write(body);
        // The file must be committed before Load, which reads it back by name. A body that does
        // not load stays on disk, but nothing of it is merged.
        file.Commit();
        ccXML_Document document;
        if (document.Load(kSpamServerListFile))
            MergeSpamServerList(document, config);
    } catch (...) {
        // The list is an offer, not a need: whatever failed, the
        // configuration stays as it was.
    }
}

} // namespace kavrin::spam
