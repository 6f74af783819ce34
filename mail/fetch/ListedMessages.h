// ListedMessages: the session's list of the messages on the server, held
// compactly, since a mailbox left on the server for years lists a million
// of them. A message that the session has nothing to do with (downloaded
// before, not to be deleted) is only counted and its number noted (4
// bytes); any other costs some 24 bytes, plus its unique id when it may
// still be fetched. The ids live in blocks of a megabyte, so a growing list
// never copies them.
#pragma once

#include "mail/state/cPOP_Message.h"

#include <cstddef>
#include <cstdint>
#include <deque>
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
    [[nodiscard]] bool IsListed(int number) const { return Position(number) != 0; }
    // The first entry appended with that number and kept, or nullptr.
    [[nodiscard]] cPOP_Message* FindNumber(int number);
    // Turns the order round (the IMAP listing takes the newest first).
    void Reverse();

    void KeepId(cPOP_Message& entry, std::string_view uniqueId);
    [[nodiscard]] std::string_view Id(const cPOP_Message& entry) const;
    // Bytes of the unique ids kept.
    [[nodiscard]] std::size_t IdBytes() const { return m_idBytes; }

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
    // Entry position + 1 of a number; kListedOnly when not kept; 0 unlisted.
    [[nodiscard]] uint32_t Position(int number) const;
    uint32_t* PositionSlot(int number);
    static constexpr uint32_t kListedOnly = UINT32_MAX;

    // Numbers up to this are found through a plain array (a POP3 server
    // numbers its messages 1 to n); any other through a hash map.
    static constexpr int kDenseNumbers = 1 << 22;
    static constexpr std::size_t kIdBlockBytes = 1 << 20;

    std::deque<cPOP_Message> m_entries;
    std::vector<uint32_t> m_denseIndex; // entry position + 1, 0 for none
    std::unordered_map<int32_t, uint32_t> m_sparseIndex;
    bool m_indexed = true;
    std::vector<std::unique_ptr<char[]>> m_idBlocks;
    std::size_t m_lastBlockUsed = 0;
    std::size_t m_lastBlockSize = 0;
    std::size_t m_idBytes = 0;
    std::size_t m_listed = 0;
};

} // namespace kavrin
