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
    [[nodiscard]] std::size_t IdBytes() const { return idBytes_; }

    // Messages listed, kept or not.
    [[nodiscard]] std::size_t Listed() const { return listed_; }
    // Entries kept.
    [[nodiscard]] std::size_t size() const { return entries_.size(); }
    [[nodiscard]] bool empty() const { return entries_.empty(); }
    auto begin() { return entries_.begin(); }
    auto end() { return entries_.end(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

private:
    // Entry position + 1 of a number; kListedOnly when not kept; 0 unlisted.
    [[nodiscard]] uint32_t Position(int number) const;
    uint32_t* PositionSlot(int number);
    static constexpr uint32_t kListedOnly = UINT32_MAX;

    // Numbers up to this are found through a plain array (a POP3 server
    // numbers its messages 1 to n); any other through a hash map.
    static constexpr int kDenseNumbers = 1 << 22;
    static constexpr std::size_t kIdBlockBytes = 1 << 20;

    std::deque<cPOP_Message> entries_;
    std::vector<uint32_t> denseIndex_; // entry position + 1, 0 for none
    std::unordered_map<int32_t, uint32_t> sparseIndex_;
    bool indexed_ = true;
    std::vector<std::unique_ptr<char[]>> idBlocks_;
    std::size_t lastBlockUsed_ = 0;
    std::size_t lastBlockSize_ = 0;
    std::size_t idBytes_ = 0;
    std::size_t listed_ = 0;
};

} // namespace kavrin
