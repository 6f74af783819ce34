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
    n = (n + kAlign - 1) & ~(kAlign - 1);
    if (head_ == nullptr || head_->used + n > std::max<std::size_t>(default_block_size, head_->size - header_size()))
        add_block(n);
    char* p = reinterpret_cast<char*>(head_) + header_size() + head_->used;
    head_->used += n;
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
    b->next = head_;
    head_ = b;
}

char* node_arena::copy_chars(const char* begin, std::size_t n) {
    char* p = static_cast<char*>(allocate_bytes(n));
    if (n)
        std::memcpy(p, begin, n);
    return p;
}

void node_arena::release_all() noexcept {
    for (auto it = destructors_.rbegin(); it != destructors_.rend(); ++it)
        it->second(it->first);
    destructors_.clear();
    while (head_) {
        block* next = head_->next;
        std::free(head_);
        head_ = next;
    }
}

} // namespace regex::detail
