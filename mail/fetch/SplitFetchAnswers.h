// SplitFetchAnswers: what the FETCH of UIDs and sizes named so far of the
// messages whose answer a server splits over several responses (IMAP lets
// it name each item in a response of its own, in any order). A message is
// kept only while its UID or its size is still missing: once both are
// here it is handed out. A server may send every UID before every size, so
// that each message of a mailbox of a million waits for its second half:
// the halves are held flat, by the message's place among those the command
// asked for (8 bytes each, made at the first half), and the UIDs in one
// block of text (a few bytes beside each), not as a table node with a
// string of its own each. Bytes says how much that is, for the bound on
// what a listing keeps; the UIDs' text is given back once no message
// waits, the places when the command's answers are read.
#pragma once

#include "mail/fetch/ImapSyntax.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kavrin {

class SplitFetchAnswers {
public:
    // For the `count` messages of one command, known by their place 0 ..
    // count - 1 among them.
    explicit SplitFetchAnswers(std::size_t count) : m_count(count) {}

    // What one response named of the message at `place` (below the count).
    // Returns the message's UID and size once both are known (and keeps
    // nothing more of it): at once for a response that names both, else
    // from the first UID and the first size its responses named.
    [[nodiscard]] std::optional<FetchUidAndSize> Add(std::size_t place, FetchUidAndSize named);
    // Messages with an answer begun and not complete.
    [[nodiscard]] std::size_t Open() const { return m_open; }
    // Memory they take.
    [[nodiscard]] std::size_t Bytes() const { return m_halves.capacity() * sizeof(Half) + m_uids.capacity(); }

private:
    // The UID: its place in m_uids + 1 (0: none yet), with kHasSize set
    // once the size is known.
    struct Half {
        std::uint32_t uidAt = 0;
        std::int32_t size = 0;
    };
    static constexpr std::uint32_t kHasSize = 0x80000000u;
    static constexpr std::uint32_t kUidAtMask = 0x7FFFFFFFu;
    // UID text kept for the next waiting messages once none waits.
    static constexpr std::size_t kKeptUidBytes = 4096;

    [[nodiscard]] std::string TakeUid(Half& half) const;
    void Forget(Half& half);

    std::size_t m_count;
    std::vector<Half> m_halves;
    // Each UID kept: its length (4 bytes), then its bytes.
    std::string m_uids;
    std::size_t m_open = 0;
};

} // namespace kavrin
