// cPOP_Message: one message listed on the server during a mailbox session
// (POP3 message number or IMAP sequence number, listed size, UID key) and
// what the session decided about it. Plain record; the session owns its
// list of them (ListedMessages) and nothing outside the session uses it.
// A mailbox may list a million messages, so the record is small: its key is
// the account's prefix and a unique id that the list keeps for it.
#pragma once

#include <cstdint>

struct cPOP_Message {
    int32_t m_nNumber = 0;             // number on the server, used in the commands
    int32_t m_nSize = 0;               // octets as listed; 0 until known
    uint32_t m_nIdBlock = 0;           // where the list keeps its unique id
    uint32_t m_nIdOffset = 0;
    uint32_t m_nIdLength = 0;          // 0: no id kept
    bool m_bHasKey = false;            // the server named a unique id for it
    bool m_bDownloadedNow = false;     // downloaded in this session
    bool m_bAlreadyDownloaded = false; // key is in the downloaded-UID list
    bool m_bDeleteFromServer = false;  // to be deleted on the server at the end of the session
};
