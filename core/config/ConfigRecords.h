// The small records held in the configuration's lists: a polled account, a
// fixed poll time, a DNS blacklist zone and a recipient-domain replacement.
// Plain copyable values; the configuration holds them through shared
// pointers so that a list can be copied without copying its records.
#pragma once

#include <string>

// One polled POP3 or IMAP account. Its fields come from MailboxFields.inc:
// Distribute, Forward_all_to, Leave_Mail_on_Host, Server, Port, Username,
// Password, Timeout, Leave_Mail_on_Host_days, Reroute_unknown,
// Reroute_unknown_to, SSL, IMAP_not_POP, Displayname. A new object has the
// values of a new account (collective mailbox, port 110, 180 s, 30 days).
class POP3_IMAP_Properties {
public:
#define MBX_INT(name, ctor, ...) int name = ctor;
#define MBX_BOOL(name, ctor, ...) bool name = ctor;
#define MBX_STR(name, ctor, ...) std::string name = ctor;
#include "core/config/MailboxFields.inc"
#undef MBX_INT
#undef MBX_BOOL
#undef MBX_STR

    bool operator==(const POP3_IMAP_Properties&) const = default;
};

// One fixed poll time: Weekday 0 Monday ... 6 Sunday, Hour 0-23, Minute 0-59.
class Scheduletime {
public:
    int Weekday = 0;
    int Hour = 0;
    int Minute = 0;

    // "HH:MM", after the English weekday name with its comma padded to 11
    // characters for weekdays 0 to 6; any other weekday gives the time alone.
    std::string ToText() const;

    bool operator==(const Scheduletime&) const = default;
};

// True only when a is strictly earlier than b (weekday, hour, minute).
bool ScheduletimeLess(const Scheduletime& a, const Scheduletime& b);

// One DNS blacklist zone, queried for listed addresses.
class Spamserver_Properties {
public:
    std::string Name;

    bool operator==(const Spamserver_Properties&) const = default;
};

// One recipient-domain replacement.
class sExchanged_Domain {
public:
    std::string OldDomain;
    std::string NewDomain;

    bool operator==(const sExchanged_Domain&) const = default;
};
