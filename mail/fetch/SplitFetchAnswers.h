// SplitFetchAnswers: what the FETCH of UIDs and sizes named so far of the
// messages whose answer a server splits over several responses (IMAP lets
// it name each item in a response of its own, in any order). A message is
// kept only while its UID or its size is still missing: once both are
// here it is handed out and forgotten, so a mailbox whose server splits
// every answer costs what the answers not yet complete hold, and Bytes
// says how much that is for the bound on what a listing keeps.
#pragma once

#include "mail/fetch/ImapSyntax.h"

#include <cstddef>
#include <optional>
#include <unordered_map>

namespace kavrin {

class SplitFetchAnswers {
public:
    // What one response named of message `number`. Returns the message's
    // UID and size once both are known (and keeps nothing more of it):
    // at once for a response that names both, else from the first UID and
    // the first size its responses named.
    [[nodiscard]] std::optional<FetchUidAndSize> Add(int number, FetchUidAndSize named);
    // Messages with an answer begun and not complete.
    [[nodiscard]] std::size_t Open() const { return m_open.size(); }
    // Memory they take, the table's own included (an estimate from above).
    [[nodiscard]] std::size_t Bytes() const;

private:
    std::unordered_map<int, FetchUidAndSize> m_open;
    std::size_t m_uidBytes = 0; // of the UIDs kept
};

} // namespace kavrin
