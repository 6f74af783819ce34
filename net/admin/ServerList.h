// ServerList: the administrator's list of the services it found, one entry
// per service: its host name, " \ " and the address its answer came from,
// or, for a service on the administrator's own machine, the host name and
// " \ local". Entries are kept sorted (ignoring ASCII case) and each is
// listed once: an answer is a new entry unless the very same entry is
// already listed (a name that merely begins like a listed one is another
// service). At most kMaxEntries are kept, since anyone on the network can
// send answers.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kavrin::admin {

class ServerList {
public:
    static constexpr std::size_t kMaxEntries = 1000;

    // The entry of a service on this machine.
    [[nodiscard]] static std::string LocalEntry(const std::string& hostName);
    // The entry of a service that answered from `address`.
    [[nodiscard]] static std::string AnswerEntry(const std::string& hostName, const std::string& address);

    // Adds the entry unless it is listed; true when it was added.
    bool Add(const std::string& entry);
    // Selects the entry (nothing when it is not listed).
    void Select(const std::string& entry);

    [[nodiscard]] const std::vector<std::string>& Entries() const { return m_entries; }
    [[nodiscard]] std::optional<std::string> Selected() const { return m_selected; }

private:
    std::vector<std::string> m_entries;
    std::optional<std::string> m_selected;
};

} // namespace kavrin::admin
