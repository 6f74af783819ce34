// node_arena: the per-pattern store of every node, character set and table
// of a compiled pattern. Memory is handed out by bumping a pointer in blocks
// and released only all at once; objects that own resources register their
// destructor and are destroyed, newest first, before the blocks are freed.
// Nodes therefore never free each other, and no chain is torn down recursively.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace regex::detail {

class node_arena {
public:
    static constexpr std::uint32_t default_block_size = 352;

    node_arena() = default;
    node_arena(const node_arena&) = delete;
    node_arena& operator=(const node_arena&) = delete;
    ~node_arena() { release_all(); }

    // Throws std::bad_alloc when the heap is exhausted.
    void* allocate_bytes(std::size_t n);

    template <class T, class... Args>
    T* make(Args&&... args) {
        void* p = allocate_bytes(sizeof(T));
        T* obj = new (p) T(std::forward<Args>(args)...);
        if constexpr (!std::is_trivially_destructible_v<T>)
            m_destructors.push_back({obj, [](void* o) { static_cast<T*>(o)->~T(); }});
        return obj;
    }

    char* copy_chars(const char* begin, std::size_t n);

    void release_all() noexcept;

private:
    struct block {
        std::size_t used;
        std::size_t size;
        block* next;
    };
    void add_block(std::size_t n);

    block* m_head = nullptr;
    std::vector<std::pair<void*, void (*)(void*)>> m_destructors;
};

} // namespace regex::detail
