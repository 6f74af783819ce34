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
    SignalSafeText(char* out, std::size_t capacity, int fd = -1) : m_out(out), m_capacity(capacity), m_fd(fd) {}

    void Put(char c)
    {
        if (m_size == m_capacity && m_fd >= 0)
            (void)FlushTo(m_fd);
        if (m_size < m_capacity)
            m_out[m_size++] = c;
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

    [[nodiscard]] const char* Data() const { return m_out; }
    [[nodiscard]] std::size_t Size() const { return m_size; }
    [[nodiscard]] std::size_t Room() const { return m_capacity - m_size; }
    void Clear() { m_size = 0; }

    // Writes the text to the descriptor (retrying short writes) and empties
    // it; false when the descriptor refused it.
    bool FlushTo(int fd)
    {
        std::size_t done = 0;
        while (done < m_size) {
            const ssize_t n = ::write(fd, m_out + done, m_size - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                m_size = 0;
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        m_size = 0;
        return true;
    }

private:
    char* m_out;
    std::size_t m_capacity;
    int m_fd;
    std::size_t m_size = 0;
};

} // namespace kavrin
