// Growing a buffer that keeps its text: the received text of a line socket
// and the pending lines of a message each make larger room this way, with
// growth policies of their own.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>

namespace kavrin {

// A buffer of `capacity` bytes (at least `size`) that begins with the
// `size` bytes at `text`. The rest is not zero-filled: its owner writes
// each byte before it reads it, and a megabyte of pending text would
// otherwise cost a megabyte of zeros per growth.
[[nodiscard]] inline std::unique_ptr<char[]> BufferWithCopy(const char* text, std::size_t size, std::size_t capacity)
{
    auto buffer = std::make_unique_for_overwrite<char[]>(capacity);
    if (size > 0)
        std::memcpy(buffer.get(), text, size);
    return buffer;
}

} // namespace kavrin
