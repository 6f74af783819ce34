// DownloadedUidList: the key blocks, the entries and the lookup table.
#include "mail/state/DownloadedUidList.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace kavrin {

namespace {

// A key's length is written in front of it, seven bits a byte.
std::size_t LengthBytes(std::size_t length)
{
    std::size_t bytes = 1;
    for (; length >= 0x80; length >>= 7)
        ++bytes;
    return bytes;
}

char* WriteLength(char* at, std::size_t length)
{
    for (; length >= 0x80; length >>= 7)
        *at++ = static_cast<char>((length & 0x7F) | 0x80);
    *at++ = static_cast<char>(length);
    return at;
}

std::size_t Hash(std::string_view key)
{
    return std::hash<std::string_view>{}(key);
}

constexpr uint64_t kOffsetMask = 0xFFFFFFFFu;
constexpr uint64_t kBlockMask = 0x7FFFFFFFu;

} // namespace

std::string_view DownloadedUidList::KeyIn(const std::vector<Block>& blocks, uint64_t where)
{
    const Block& block = blocks[(where >> 32) & kBlockMask];
    const auto* at = reinterpret_cast<const unsigned char*>(block.bytes.get() + (where & kOffsetMask));
    std::size_t length = 0;
    for (unsigned shift = 0;; shift += 7) {
        const unsigned char byte = *at++;
        length |= static_cast<std::size_t>(byte & 0x7F) << shift;
        if (byte < 0x80)
            break;
    }
    return {reinterpret_cast<const char*>(at), length};
}

DownloadedUidList::Entry DownloadedUidList::At(std::size_t at)
{
    Slot& slot = m_slots[at];
    return {KeyIn(m_blocks, slot.where), slot.time,    DeleteMark(slot.where),
            slot.size,                   slot.keepDays, slot.failures,
            slot.deletedAtQuit};
}

char* DownloadedUidList::Reserve(std::size_t bytes, uint64_t& where)
{
    if (m_blocks.empty() || m_blocks.back().capacity - m_blocks.back().used < bytes) {
        // A key longer than a block gets a block of its own.
        Block block;
        block.capacity = std::max(kBlockBytes, bytes);
        block.bytes = std::make_unique_for_overwrite<char[]>(block.capacity);
        m_blocks.push_back(std::move(block));
    }
    Block& last = m_blocks.back();
    where = (static_cast<uint64_t>(m_blocks.size() - 1) << 32) | last.used;
    char* const at = last.bytes.get() + last.used;
    last.used += bytes;
    return at;
}

uint64_t DownloadedUidList::StoreKey(std::string_view key)
{
    uint64_t where = 0;
    char* const at = Reserve(LengthBytes(key.size()) + key.size(), where);
    std::memcpy(WriteLength(at, key.size()), key.data(), key.size());
    return where;
}

void DownloadedUidList::emplace_back(std::string_view key, int64_t time)
{
    m_slots.push_back(Slot{time, StoreKey(key)});
    if (!m_indexed)
        return;
    if (2 * m_slots.size() > m_index.size())
        Rehash();
    else
        Insert(m_slots.size() - 1);
}

std::size_t DownloadedUidList::Renew(std::string_view key, int64_t time)
{
    const std::size_t at = Find(key);
    if (at == npos) {
        emplace_back(key, time);
        return m_slots.size() - 1;
    }
    Slot& slot = m_slots[at];
    slot = Slot{time, slot.where & ~kDeleteRequested};
    return at;
}

void DownloadedUidList::push_back(const cUID_Downloaded& entry)
{
    emplace_back(entry.m_strKey, entry.m_time);
    back().m_bDeleteRequested = entry.m_bDeleteRequested;
}

void DownloadedUidList::clear()
{
    m_slots.clear();
    m_blocks.clear();
    m_index.clear();
    m_index.shrink_to_fit();
    m_indexed = false;
}

void DownloadedUidList::Compact()
{
    // The entries that stay, in order, have their keys in ascending places:
    // they are copied into new blocks, and each old block is freed as soon
    // as the copying has passed it.
    std::vector<Block> old = std::move(m_blocks);
    m_blocks.clear();
    std::size_t oldBlock = 0;
    for (Slot& slot : m_slots) {
        const std::size_t from = (slot.where >> 32) & kBlockMask;
        for (; oldBlock < from; ++oldBlock)
            old[oldBlock] = Block{};
        slot.where = StoreKey(KeyIn(old, slot.where)) | (slot.where & kDeleteRequested);
    }
    m_index.clear();
    m_index.shrink_to_fit();
    m_indexed = false;
}

void DownloadedUidList::Rehash()
{
    // Half full at most, so that a lookup ends after a probe or two.
    std::size_t places = 1024;
    while (places < 2 * m_slots.size())
        places *= 2;
    m_index.assign(places, kNoEntry);
    m_indexed = true;
    for (std::size_t at = 0; at < m_slots.size(); ++at)
        Insert(at);
}

void DownloadedUidList::Insert(std::size_t at)
{
    const std::string_view key = KeyIn(m_blocks, m_slots[at].where);
    const std::size_t mask = m_index.size() - 1;
    for (std::size_t place = Hash(key) & mask;; place = (place + 1) & mask) {
        if (m_index[place] == kNoEntry) {
            m_index[place] = static_cast<uint32_t>(at);
            return;
        }
        // Of two entries with one key, the one nearer the head is found.
        if (KeyIn(m_blocks, m_slots[m_index[place]].where) == key)
            return;
    }
}

std::size_t DownloadedUidList::Find(std::string_view key)
{
    if (m_slots.empty())
        return npos;
    if (!m_indexed)
        Rehash();
    const std::size_t mask = m_index.size() - 1;
    for (std::size_t place = Hash(key) & mask;; place = (place + 1) & mask) {
        const uint32_t at = m_index[place];
        if (at == kNoEntry)
            return npos;
        if (KeyIn(m_blocks, m_slots[at].where) == key)
            return at;
    }
}

} // namespace kavrin
