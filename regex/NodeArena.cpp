/*
 * Serves requests from the block at the head of a linked list and puts a new one in front when the
 * request does not fit. Space left in an older block is not used again.
 */
#include "regex/NodeArena.h"

#include <cstdlib>
#include <cstring>

namespace regex::detail {

namespace {
constexpr std::size_t kAlign = alignof(std::max_align_t);
constexpr std::size_t header_size() { return (sizeof(std::size_t) * 2 + sizeof(void*) + kAlign - 1) & ~(kAlign - 1); }
} // namespace

void* node_arena::allocate_bytes(std::size_t n) {
    if (n == 0)
        n = 1;
    // Rounding keeps used a multiple of kAlign, so the next object starts aligned too; with an
    // alignment of 16, 20 bytes take 32.
    n = (n + kAlign - 1) & ~(kAlign - 1);
    if (m_head == nullptr || m_head->used + n > std::max<std::size_t>(default_block_size, m_head->size - header_size()))
        add_block(n);
    char* p = reinterpret_cast<char*>(m_head) + header_size() + m_head->used;
    m_head->used += n;
    return p;
}

void node_arena::add_block(std::size_t n) {
    const std::size_t storage = std::max<std::size_t>(default_block_size, n);
    void* mem = std::malloc(header_size() + storage);
    if (mem == nullptr)
        throw std::bad_alloc();
    block* b = static_cast<block*>(mem);
    b->used = 0;
    b->size = header_size() + storage;
    b->next = m_head;
    m_head = b;
}

char* node_arena::copy_chars(const char* begin, std::size_t n) {
    char* p = static_cast<char*>(allocate_bytes(n));
    if (n)
        std::memcpy(p, begin, n);
    return p;
}

void node_arena::release_all() noexcept {
    for (auto it = m_destructors.rbegin(); it != m_destructors.rend(); ++it)
        it->second(it->first);
    // Emptying both lists makes a second call harmless, as when the destructor runs after an
    // explicit release.
    m_destructors.clear();
    while (m_head) {
        block* next = m_head->next;
        std::free(m_head);
        m_head = next;
    }
}

} // namespace regex::detail
