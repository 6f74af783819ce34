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
    current_ = b;
    begin_ = top_ = b->begin();
    limit_ = b->end;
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
    current_->saved_top = top_;
    stack_block* next = current_->next;
    stack_block* b;
    if (next == nullptr || static_cast<std::size_t>(next->end - next->begin()) < n) {
        const std::size_t storage = next == nullptr
                                        ? std::max(n, dynamic_block_size - header_size)
                                        : n;
        void* mem = std::malloc(header_size + storage);
        if (mem == nullptr)
            throw std::bad_alloc();
        b = static_cast<stack_block*>(mem);
        b->previous = current_;
        b->next = next;
        b->end = b->begin() + storage;
        if (next)
            next->previous = b;
        current_->next = b;
    } else {
        b = next;
    }
    current_ = b;
    begin_ = b->begin();
    top_ = begin_ + n;
    b->saved_top = top_;
    limit_ = b->end;
    return begin_;
}

void hetero_stack::deallocate(char* p) noexcept {
    top_ = p;
    if (top_ == begin_ && current_ != embedded()) {
        current_->saved_top = top_;
        current_ = current_->previous;
        begin_ = current_->begin();
        top_ = current_->saved_top;
        limit_ = current_->end;
    }
}

void hetero_stack::release_to(char* t) noexcept {
    auto outside = [](char* t, stack_block* b) {
        const auto v = reinterpret_cast<std::uintptr_t>(t);
        return v < reinterpret_cast<std::uintptr_t>(b->begin()) || v > reinterpret_cast<std::uintptr_t>(b->end);
    };
    while (current_ != embedded() && outside(t, current_)) {
        current_->saved_top = current_->begin();
        current_ = current_->previous;
    }
    begin_ = current_->begin();
    top_ = t;
    current_->saved_top = t;
    limit_ = current_->end;
}

} // namespace regex
