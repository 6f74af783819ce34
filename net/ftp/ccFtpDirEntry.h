// ccFtpDirEntry: one file of a remote directory listing, as the FTP client
// reads it: its name and its date (00:00 local time of the listed day).
#pragma once

#include <cstdint>
#include <string>

struct ccFtpDirEntry {
    std::string m_strName;
    std::int64_t m_time = 0; // seconds since 1970
};
