// cUID_Downloaded: one entry of the downloaded-UID list (msguids.tmp): a
// message already fetched from a mailbox, keyed Server!Username!uid, with
// its download time. The deletion request is session state and is not
// stored, so it reads false after every load. This is the entry as a
// value, to hand to the list; the list itself (DownloadedUidList) keeps its
// entries packed and lends them out in place.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

struct cUID_Downloaded {
    cUID_Downloaded() : m_time(static_cast<int64_t>(std::time(nullptr))) {}
    cUID_Downloaded(std::string key, int64_t time) : m_strKey(std::move(key)), m_time(time) {}

    std::string m_strKey;
    int64_t m_time;                   // download time, seconds since 1970 UTC
    bool m_bDeleteRequested = false;  // the session asked for deletion on the server
};
