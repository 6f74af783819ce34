// The bind rule of every outgoing connection, applied to a local-address
// setting (External_source_IP, Internal_source_IP): "Default" means any
// local address; "Automatic" means the address in use that the caller keeps
// for that setting, or any address where it keeps none (the HTTP fetch,
// the mail-exchanger probes, the connectivity probe); any other text is the
// dotted local address itself. The words are compared exactly. A text that
// is no address of the machine makes the socket creation fail.
#pragma once

#include <string>

namespace kavrin {

// The local address to bind to; "" for any.
[[nodiscard]] inline std::string BindAddress(const std::string& setting, const std::string& addressInUse = {})
{
    if (setting == "Default")
        return {};
    if (setting == "Automatic")
        return addressInUse;
    return setting;
}

// The address argument of a socket's creation: null for any.
[[nodiscard]] inline const char* BindArgument(const std::string& address)
{
    return address.empty() ? nullptr : address.c_str();
}

} // namespace kavrin
