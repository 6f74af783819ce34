// SignalSafeText: text built in a caller's fixed buffer with nothing but
// byte copies, so a signal handler may use it: no allocation, no locale, no
// stdio. Numbers in decimal or upper-case hexadecimal, padded to a width.
// Bound to a descriptor, a full buffer is written out and the text goes on;
// unbound, what does not fit is dropped.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string_view>

namespace kavrin {

class SignalSafeText {
public:
    SignalSafeText(char* out, std::size_t capacity, int fd = -1) : out_(out), capacity_(capacity), fd_(fd) {}

    void Put(char c)
    {
        if (size_ == capacity_ && fd_ >= 0)
            (void)FlushTo(fd_);
        if (size_ < capacity_)
            out_[size_++] = c;
    }
    void Put(std::string_view text)
    {
        for (const char c : text)
            Put(c);
    }
    void Put(const char* text)
    {
        while (text && *text)
            Put(*text++);
    }
    // At least `width` digits (or characters, with a blank pad).
    void Unsigned(unsigned long value, int width = 0, char pad = '0', unsigned base = 10)
    {
        char digits[sizeof(unsigned long) * 8];
        int n = 0;
        do {
            digits[n++] = "0123456789ABCDEF"[value % base];
            value /= base;
        } while (value != 0);
        for (int i = n; i < width; ++i)
            Put(pad);
        while (n > 0)
            Put(digits[--n]);
    }
    void Decimal(long value, int width = 0, char pad = '0')
    {
        if (value < 0) {
            Put('-');
            Unsigned(0UL - static_cast<unsigned long>(value), width - 1, pad);
        } else {
            Unsigned(static_cast<unsigned long>(value), width, pad);
        }
    }
    // "hh:mm:ss".
    void TimeOfDay(int hour, int minute, int second)
    {
        Decimal(hour, 2);
        Put(':');
        Decimal(minute, 2);
        Put(':');
        Decimal(second, 2);
    }
    // Upper-case hexadecimal with at least `digits` digits, no prefix.
    void Hex(unsigned long value, int digits = 8) { Unsigned(value, digits, '0', 16); }

    [[nodiscard]] const char* Data() const { return out_; }
    [[nodiscard]] std::size_t Size() const { return size_; }
    [[nodiscard]] std::size_t Room() const { return capacity_ - size_; }
    void Clear() { size_ = 0; }

    // Writes the text to the descriptor (retrying short writes) and empties
    // it; false when the descriptor refused it.
    bool FlushTo(int fd)
    {
        std::size_t done = 0;
        while (done < size_) {
            const ssize_t n = ::write(fd, out_ + done, size_ - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                size_ = 0;
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        size_ = 0;
        return true;
    }

private:
    char* out_;
    std::size_t capacity_;
    int fd_;
    std::size_t size_ = 0;
};

} // namespace kavrin
