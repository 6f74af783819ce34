// cPOP_Message: one message listed on the server during a mailbox session
// (POP3 message number or IMAP sequence number, listed size, UID key) and
// what the session decided about it. Plain record; the session owns its
// list of them and nothing outside the session uses it.
#pragma once

#include <cstdint>
#include <string>

struct cPOP_Message {
    int32_t m_nNumber = 0;             // number on the server, used in the commands
    int32_t m_nSize = 0;               // octets as listed; 0 until known
    std::string m_strKey;              // UID key; empty when the server named no unique id
    bool m_bDownloadedNow = false;     // downloaded in this session
    bool m_bAlreadyDownloaded = false; // key is in the downloaded-UID list
    bool m_bDeleteFromServer = false;  // to be deleted on the server at the end of the session
};
