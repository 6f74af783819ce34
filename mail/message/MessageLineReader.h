// MessageLineReader: reads a file as text, line by line, the way every
// operation on a message file does: a line ends at LF, one CR right before
// the LF is dropped, and the line comes without its end. Next() returns
// false (with an empty line) once the file is used up; the callers treat
// that last empty read as one more line. Buffered: memory is one buffer
// plus the current line, whatever the file's size.
#pragma once

#include "core/archive/UniqueFd.h"

#include <memory>
#include <optional>
#include <string>

namespace kavrin {

class MessageLineReader {
public:
    // Nothing when the file cannot be opened for reading.
    [[nodiscard]] static std::optional<MessageLineReader> Open(const std::string& fileName);
    // The same, but a file that cannot be opened throws ccException with
    // the file's name and the system's reason.
    [[nodiscard]] static MessageLineReader OpenOrThrow(const std::string& fileName);

    MessageLineReader(MessageLineReader&&) = default;
    MessageLineReader& operator=(MessageLineReader&&) = default;

    // Throws ccException when a read fails.
    [[nodiscard]] bool Next(std::string& line);

private:
    MessageLineReader(UniqueFd fd, std::string fileName);
    bool Refill();

    UniqueFd m_fd;
    std::string m_fileName;
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_pos = 0;
    std::size_t m_filled = 0;
    bool m_eof = false;
};

} // namespace kavrin
