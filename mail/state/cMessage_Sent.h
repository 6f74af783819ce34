// cMessage_Sent: one entry of the sent-message list (msgids.tmp): which
// Message-ID went to which recipient when, so that a second copy of a mail
// is not delivered again within 12 hours.
#pragma once

#include <cstdint>
#include <string>

struct cMessage_Sent {
    std::string m_strMessageId; // as the message holds it
    int64_t m_time = 0;         // delivery time, seconds since 1970 UTC
    std::string m_strRecipient; // one recipient address as offered to the server
};
