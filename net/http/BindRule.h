// The bind rule of the HTTP fetch and the probes: a local address setting of
// "Default" or "Automatic" (exact, case-sensitive) means any local address;
// any other text is the dotted local address to bind to. A text that is no
// address of the machine makes the socket creation fail.
#pragma once

#include <string>

// The address argument for socket creation: null for any.
inline const char* LocalBindAddress(const std::string& setting)
{
    return setting == "Default" || setting == "Automatic" ? nullptr : setting.c_str();
}
