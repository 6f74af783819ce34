// The backtracking stack keeps its first kilobyte inside the object, grows in
// kept blocks and releases to marks across blocks; the node arena hands out
// aligned memory and runs the destructors of what it made when released.
#include "regex/HeteroStack.h"
#include "regex/NodeArena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using regex::hetero_stack;

struct big {
    char bytes[5000];
};

TEST(RegexStack, PushPopAcrossBlocksKeepsOrder) {
    hetero_stack s;
    for (std::uint64_t i = 0; i < 128; ++i) // exactly 1024 bytes: the embedded block
        s.push(i);
    s.push(std::uint32_t{7}); // the first heap block
    s.push(3.5);
    EXPECT_EQ(s.pop<double>(), 3.5);
    EXPECT_EQ(s.pop<std::uint32_t>(), 7u);
    for (std::uint64_t i = 128; i-- > 0;)
        ASSERT_EQ(s.pop<std::uint64_t>(), i);
    EXPECT_TRUE(s.empty());
}

TEST(RegexStack, LargeElementsAndReuseOfKeptBlocks) {
    hetero_stack s;
    for (int round = 0; round < 3; ++round) {
        for (std::uint64_t i = 0; i < 128; ++i)
            s.push(i);
        big b{};
        b.bytes[0] = 'x';
        b.bytes[4999] = static_cast<char>('0' + round);
        s.push(b); // larger than a standard block
        s.push(std::uint64_t{99});
        s.top<std::uint64_t>() = 100;
        EXPECT_EQ(s.pop<std::uint64_t>(), 100u);
        const big back = s.pop<big>();
        EXPECT_EQ(back.bytes[0], 'x');
        EXPECT_EQ(back.bytes[4999], '0' + round);
        EXPECT_EQ(s.pop<std::uint64_t>(), 127u);
        while (!s.empty())
            s.pop<std::uint64_t>();
    }
}

TEST(RegexStack, ReleaseToAMarkTwoBlocksDown) {
    hetero_stack s;
    s.push(std::uint64_t{1});
    const regex::stack_mark* outer = nullptr;
    {
        regex::stack_mark mark(s);
        outer = &mark;
        for (int i = 0; i < 2000; ++i)
            s.push(std::uint64_t(i));
    }
    (void)outer;
    EXPECT_EQ(s.pop<std::uint64_t>(), 1u);
    EXPECT_TRUE(s.empty());
    for (int i = 0; i < 2000; ++i)
        s.push(std::uint64_t(i));
    for (int i = 2000; i-- > 0;)
        ASSERT_EQ(s.pop<std::uint64_t>(), std::uint64_t(i));
}

TEST(RegexArena, AllocatesAlignedAndDestroysWhatItMade) {
    int destroyed = 0;
    struct counted {
        int* counter;
        std::string text;
        ~counted() { ++*counter; }
    };
    {
        regex::detail::node_arena arena;
        void* zero = arena.allocate_bytes(0);
        void* next = arena.allocate_bytes(1);
        EXPECT_NE(zero, next);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(next) % alignof(std::max_align_t), 0u);
        void* huge = arena.allocate_bytes(400);
        EXPECT_NE(huge, nullptr);
        for (int i = 0; i < 50; ++i)
            arena.make<counted>(counted{&destroyed, std::string(40, 'x')});
        destroyed = 0; // temporaries above
        const char* copy = arena.copy_chars("abc", 3);
        EXPECT_EQ(std::string(copy, 3), "abc");
    }
    EXPECT_EQ(destroyed, 50);
}

} // namespace
