/*
 * Handles the slow paths of the stack: moving to another block when a push does not fit, and
 * stepping back when a pop or release empties one. Blocks form a doubly linked list that starts at
 * the embedded one. m_begin, m_top and m_limit mirror the current block, so each switch has to
 * save the old top where it is still needed and reload all three.
 */
#include "regex/HeteroStack.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace regex {

hetero_stack::hetero_stack() noexcept {
    stack_block* b = embedded();
    b->previous = b;
    b->next = nullptr;
    b->saved_top = b->begin();
    b->end = b->begin() + static_block_size;
    m_current = b;
    m_begin = m_top = b->begin();
    m_limit = b->end;
}

hetero_stack::~hetero_stack() {
    stack_block* b = embedded()->next;
    while (b) {
        stack_block* next = b->next;
        std::free(b);
        b = next;
    }
}

char* hetero_stack::grow_block(std::size_t n) {
    m_current->saved_top = m_top;
    stack_block* next = m_current->next;
    stack_block* b;
    // A next block too small for n stays in the list, behind a new block of exactly n bytes. With
    // no next block and n = 8, storage is max(8, 4064).
    if (next == nullptr || static_cast<std::size_t>(next->end - next->begin()) < n) {
        const std::size_t storage = next == nullptr
                                        ? std::max(n, dynamic_block_size - header_size)
                                        : n;
        void* mem = std::malloc(header_size + storage);
        if (mem == nullptr)
            throw std::bad_alloc();
        b = static_cast<stack_block*>(mem);
        b->previous = m_current;
        b->next = next;
        b->end = b->begin() + storage;
        if (next)
            next->previous = b;
        m_current->next = b;
    } else {
        b = next;
    }
    m_current = b;
    m_begin = b->begin();
    m_top = m_begin + n;
    b->saved_top = m_top;
    m_limit = b->end;
    return m_begin;
}

void hetero_stack::deallocate(char* p) noexcept {
    m_top = p;
    // Leaving a heap block as soon as it empties lets the next pop read below the previous block's
    // saved top.
    if (m_top == m_begin && m_current != embedded()) {
        m_current->saved_top = m_top;
        m_current = m_current->previous;
        m_begin = m_current->begin();
        m_top = m_current->saved_top;
        m_limit = m_current->end;
    }
}

void hetero_stack::release_to(char* t) noexcept {
    auto outside = [](char* t, stack_block* b) {
        const auto v = reinterpret_cast<std::uintptr_t>(t);
        // An address equal to end counts as inside, because a mark taken on a full block points
        // there.
        return v < reinterpret_cast<std::uintptr_t>(b->begin()) || v > reinterpret_cast<std::uintptr_t>(b->end);
    };
    while (m_current != embedded() && outside(t, m_current)) {
        m_current->saved_top = m_current->begin();
        m_current = m_current->previous;
    }
    m_begin = m_current->begin();
    m_top = t;
    m_current->saved_top = t;
    m_limit = m_current->end;
}

} // namespace regex
