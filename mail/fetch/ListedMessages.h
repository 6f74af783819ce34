// ListedMessages: the session's list of the messages on the server, held
// compactly, since a mailbox left on the server for years lists a million
// of them. A message that the session has nothing to do with (downloaded
// before, not to be deleted) is only counted and its number noted (4
// bytes); any other costs some 24 bytes, plus its unique id when it may
// still be fetched. The ids live in blocks of a megabyte, so a growing list
// never copies them, and the index by number in blocks of its own. What the
// list holds is counted as it grows (Bytes), so that a listing without end
// is refused at a bound on all of it, not on its ids alone.
#pragma once

#include "mail/state/cPOP_Message.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kavrin {

class ListedMessages {
public:
    ListedMessages() = default;
    ListedMessages(const ListedMessages&) = delete;
    ListedMessages& operator=(const ListedMessages&) = delete;

    // Appends an entry; it can be found by its number until Reverse.
    cPOP_Message& Append(int number, int size);
    // Takes back the entry just appended: the message is listed, but the
    // session has nothing to do with it.
    void DropLast();
    // Whether a message of that number was listed (until Reverse).
    [[nodiscard]] bool IsListed(int number) const { return (Slot(number) & kPositionMask) != 0; }
    // The first entry appended with that number and kept, or nullptr.
    [[nodiscard]] cPOP_Message* FindNumber(int number);
    // The size listing names the message of that number: its entry, if
    // kept, gets the size. False when the number was not listed before.
    bool TakeSize(int number, int size);
    // What dropping the messages that the size listing did not name took away.
    struct Unsized {
        std::size_t listed = 0;            // messages
        std::size_t alreadyDownloaded = 0; // of them, known from earlier sessions
    };
    // Drops every message whose number the size listing did not name; the
    // index by number goes with it (nothing is looked up by number after
    // the listing).
    Unsized DropUnsized();
    // Puts the entries from position `from` on into the order `less` gives
    // (the answers to one command may come in any order).
    void SortFrom(std::size_t from, const std::function<bool(const cPOP_Message&, const cPOP_Message&)>& less);
    // Turns the order round (the IMAP listing takes the newest first).
    void Reverse();

    void KeepId(cPOP_Message& entry, std::string_view uniqueId);
    [[nodiscard]] std::string_view Id(const cPOP_Message& entry) const;
    // Bytes the list holds: entries, ids and the index by number.
    [[nodiscard]] std::size_t Bytes() const;

    // Messages listed, kept or not.
    [[nodiscard]] std::size_t Listed() const { return m_listed; }
    // Entries kept.
    [[nodiscard]] std::size_t size() const { return m_entries.size(); }
    [[nodiscard]] bool empty() const { return m_entries.empty(); }
    auto begin() { return m_entries.begin(); }
    auto end() { return m_entries.end(); }
    auto begin() const { return m_entries.begin(); }
    auto end() const { return m_entries.end(); }

private:
    // A number's slot: entry position + 1, kListedOnly when not kept, 0
    // unlisted; the top bit says the size listing named it.
    static constexpr uint32_t kSized = 0x80000000u;
    static constexpr uint32_t kPositionMask = 0x7FFFFFFFu;
    static constexpr uint32_t kListedOnly = kPositionMask;
    [[nodiscard]] uint32_t Slot(int number) const;
    uint32_t* SlotFor(int number);
    void DropIndex();

    // Numbers up to this are found through blocks of a plain array (a
    // server numbers its messages 1 to n); any other through a hash map.
    static constexpr int kDenseNumbers = 1 << 22;
    static constexpr int kDenseBlockShift = 12;
    static constexpr std::size_t kDenseBlockSlots = std::size_t{1} << kDenseBlockShift;
    static constexpr std::size_t kIdBlockBytes = 1 << 20;

    std::deque<cPOP_Message> m_entries;
    std::vector<std::unique_ptr<uint32_t[]>> m_denseBlocks; // null where no number fell yet
    std::size_t m_denseBlocksMade = 0;
    std::unordered_map<int32_t, uint32_t> m_sparseIndex;
    bool m_indexed = true;
    std::vector<std::unique_ptr<char[]>> m_idBlocks;
    std::size_t m_idBlockBytes = 0; // of all blocks made
    std::size_t m_lastBlockUsed = 0;
    std::size_t m_lastBlockSize = 0;
    std::size_t m_listed = 0;
};

} // namespace kavrin
