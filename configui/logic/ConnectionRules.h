// The Connection page's rules without a window: the entries of the dial-up
// name list and which controls are enabled. Viewing the page never changes
// a stored setting: a stored connection name that the phone book does not
// (or no longer) hold stays in the list as an entry of its own, and the
// connection kind changes only when the user picks the other one; the
// dial-up choice can only be picked while there is a name to dial.
#pragma once

#include "configui/logic/PageValues.h"
#include "platform/dialer/Dialer.h"

#include <string>
#include <vector>

namespace kavrin::configui {

// The names of the dial-up list: the phone-book names, then the stored
// name when it is not among them (and not empty).
[[nodiscard]] std::vector<std::string> DialupListEntries(const std::vector<std::string>& rasEntries,
                                                         const std::string& storedConnection);

// What the Connection page says when dial-up cannot work on this machine;
// empty when it can.
[[nodiscard]] std::string DialupMissingText(const DialupGap& gap);
// The same for this machine's own dialer.
[[nodiscard]] std::string LocalDialupMissing();

struct ConnectionEnabling {
    bool dialupChoice = false; // the dial-up radio
    bool connectionList = false;
    bool userName = false;
    bool password = false;
    bool minutes = false;
    bool hangUp = false;
    bool autoPoll = false;
    bool anyConnection = false;
    bool httpProxy = false; // host and port
    bool ftpProxy = false;  // host and port
};

// dialupEntries: the entries of the dial-up list; dialupStored: whether
// the stored connection kind was dial-up when the page opened.
[[nodiscard]] ConnectionEnabling EnablingFor(const ConnectionValues& values,
                                             const std::vector<std::string>& dialupEntries, bool dialupStored);

} // namespace kavrin::configui
