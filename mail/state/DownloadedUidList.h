// DownloadedUidList: the downloaded-UID list (the entries of msguids.tmp)
// in order of insertion, held compactly. A mailbox left on the server for
// years holds a million messages, and in every cycle after the first all
// of them are in this list: as separate records (a string and a node each)
// they cost some 155 bytes an entry. Here the keys lie one after the other
// in blocks of a megabyte, each behind its length, and an entry is 16 bytes
// (download time; where its key lies, with the deletion-requested mark in
// the top bit), and 8 bytes more of what the sessions learned of it (its
// listed size, the days its account keeps it, failed sessions, deleted). A key of 40 characters then costs about 75 bytes with its
// index, and a growing list never copies its keys.
//
// Find looks a key up through an open-addressing table of entry positions
// (4 to 8 bytes an entry), built at the first lookup and kept up to date by
// every append; removing entries drops it until the next lookup.
//
// An entry is reached through Entry, whose members read and write the
// entry in place: m_strKey (a view into the list, valid until the list
// changes), m_time and m_bDeleteRequested.
#pragma once

#include "mail/state/cUID_Downloaded.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

namespace kavrin {

class DownloadedUidList {
    struct Slot {
        int64_t time;
        uint64_t where; // block << 32 | offset of the key's length; top bit: deletion requested
        int32_t size = -1;          // octets as the server listed it when fetched; -1 not known
        uint16_t keepDays = 0;      // days its account's ageing keeps it; 0 not known
        uint8_t failures = 0;       // sessions in a row that failed at it; not fetched while > 0
        bool deletedAtQuit = false; // a POP3 session deleted it and its QUIT was answered
    };
    static constexpr uint64_t kDeleteRequested = uint64_t{1} << 63;

public:
    // The deletion-requested mark of an entry, read and written in place.
    class DeleteMark {
    public:
        explicit DeleteMark(uint64_t& where) : m_where(where) {}
        operator bool() const { return (m_where & kDeleteRequested) != 0; } // NOLINT: reads as the flag it is
        // Writes the entry, not this reference to it.
        const DeleteMark& operator=(bool requested) const
        {
            m_where = requested ? (m_where | kDeleteRequested) : (m_where & ~kDeleteRequested);
            return *this;
        }

    private:
        uint64_t& m_where;
    };

    // One entry, in place.
    struct Entry {
        std::string_view m_strKey;
        int64_t& m_time;
        DeleteMark m_bDeleteRequested;
        int32_t& m_nSize;
        uint16_t& m_nKeepDays;
        uint8_t& m_nFailures;
        bool& m_bDeletedAtQuit;
    };

    class iterator {
    public:
        using difference_type = std::ptrdiff_t;
        using value_type = Entry;
        iterator(DownloadedUidList& list, std::size_t at) : m_list(&list), m_at(at) {}
        Entry operator*() const { return m_list->At(m_at); }
        iterator& operator++()
        {
            ++m_at;
            return *this;
        }
        bool operator==(const iterator& other) const { return m_at == other.m_at; }

    private:
        DownloadedUidList* m_list;
        std::size_t m_at;
    };

    DownloadedUidList() = default;
    DownloadedUidList(const DownloadedUidList&) = delete;
    DownloadedUidList& operator=(const DownloadedUidList&) = delete;

    void emplace_back(std::string_view key, int64_t time);
    void push_back(const cUID_Downloaded& entry);
    // The entry of that key, made anew in its place (its marks and counts
    // cleared, the time set), or appended when there is none: a key names
    // one message, the latest one the server gave it. Returns its position.
    std::size_t Renew(std::string_view key, int64_t time);

    // The position of the first entry with that key, or npos.
    static constexpr std::size_t npos = SIZE_MAX;
    [[nodiscard]] std::size_t Find(std::string_view key);

    [[nodiscard]] Entry At(std::size_t at);
    [[nodiscard]] Entry front() { return At(0); }
    [[nodiscard]] Entry back() { return At(m_slots.size() - 1); }
    iterator begin() { return {*this, 0}; }
    iterator end() { return {*this, m_slots.size()}; }

    [[nodiscard]] std::size_t size() const { return m_slots.size(); }
    [[nodiscard]] bool empty() const { return m_slots.empty(); }
    void clear();

    // Drops the entries the predicate (taking an Entry) holds for; the rest
    // keep their order. The keys that stay are moved together, block by
    // block, so the list never holds more than it did before.
    template <class Predicate>
    void remove_if(Predicate drop)
    {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < m_slots.size(); ++i)
            if (!drop(At(i)))
                m_slots[kept++] = m_slots[i];
        if (kept != m_slots.size()) {
            m_slots.resize(kept);
            Compact();
        }
    }

private:
    struct Block;
    [[nodiscard]] static std::string_view KeyIn(const std::vector<Block>& blocks, uint64_t where);
    // Room for a key of `bytes` (its length included) in the last block.
    char* Reserve(std::size_t bytes, uint64_t& where);
    // Writes the key behind its length; where it lies.
    uint64_t StoreKey(std::string_view key);
    void Compact();
    void Insert(std::size_t at);
    void Rehash();

    static constexpr std::size_t kBlockBytes = 1 << 20;
    struct Block {
        std::unique_ptr<char[]> bytes;
        std::size_t capacity = 0;
        std::size_t used = 0;
    };

    std::deque<Slot> m_slots;
    std::vector<Block> m_blocks;
    // Entry positions by key hash; kNoEntry marks a free place. Empty while
    // not built.
    static constexpr uint32_t kNoEntry = UINT32_MAX;
    std::vector<uint32_t> m_index;
    bool m_indexed = false;
};

} // namespace kavrin
