// hetero_stack: the backtracking history of the stack-based engine, a LIFO of
// plain values of different sizes (node pointers, positions, saved records).
// The first 1024 bytes live inside the object, so shallow matches allocate
// nothing; deeper ones grow in heap blocks of at least 4 KiB that are kept for
// reuse until the stack is destroyed. An element never spans two blocks.
#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>

namespace regex {

class hetero_stack {
public:
    static constexpr std::size_t alignment = 8;
    static constexpr std::size_t static_block_size = 1024;
    static constexpr std::size_t dynamic_block_size = 4096;

    hetero_stack() noexcept;
    hetero_stack(const hetero_stack&) = delete;
    hetero_stack& operator=(const hetero_stack&) = delete;
    ~hetero_stack();

    template <class T>
    void push(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        std::memcpy(allocate(rounded(sizeof(T))), &value, sizeof(T));
    }
    template <class T>
    T pop() {
        T value;
        char* p = m_top - rounded(sizeof(T));
        std::memcpy(&value, p, sizeof(T));
        deallocate(p);
        return value;
    }
    // The element just below the top, for updates in place.
    template <class T>
    T& top() {
        return *reinterpret_cast<T*>(m_top - rounded(sizeof(T)));
    }

    char* mark() const noexcept { return m_top; }
    void release_to(char* saved_top) noexcept;
    bool empty() const noexcept { return m_current == embedded() && m_top == embedded_storage(); }

private:
    struct stack_block {
        stack_block* previous;
        stack_block* next;
        char* saved_top;
        char* end;
        char* begin() { return reinterpret_cast<char*>(this) + header_size; }
    };
    static constexpr std::size_t header_size = 32;
    static_assert(sizeof(stack_block) <= header_size);

    static constexpr std::size_t rounded(std::size_t n) { return (n + alignment - 1) & ~(alignment - 1); }

    char* allocate(std::size_t n) {
        char* p = m_top;
        if (static_cast<std::size_t>(m_limit - m_top) < n)
            return grow_block(n);
        m_top += n;
        return p;
    }
    void deallocate(char* p) noexcept;
    char* grow_block(std::size_t n);
    stack_block* embedded() const noexcept { return reinterpret_cast<stack_block*>(const_cast<char*>(m_embedded)); }
    char* embedded_storage() const noexcept { return embedded()->begin(); }

    alignas(16) char m_embedded[header_size + static_block_size];
    stack_block* m_current;
    char* m_begin;
    char* m_top;
    char* m_limit;
};

// Scope guard: releases the stack to the top it saw at construction.
class stack_mark {
public:
    explicit stack_mark(hetero_stack& s) noexcept : m_stack(s), m_top(s.mark()) {}
    ~stack_mark() { m_stack.release_to(m_top); }
    stack_mark(const stack_mark&) = delete;
    stack_mark& operator=(const stack_mark&) = delete;
    char* saved() const noexcept { return m_top; }

private:
    hetero_stack& m_stack;
    char* m_top;
};

} // namespace regex
