// MessageDataReader: reads a message file as the SMTP data it stands for,
// in blocks of at least kBlockBytes that end at a line end (the last one
// may be shorter, a line longer than a block goes out in several). A file
// written through AddText is its own data: its blocks are handed out from
// the read buffer as they are, no line copied. Lines that are not stored
// form (a file from elsewhere, see MailLines.h) are mended on their way;
// the block they fall in is then a mended copy. Memory is the buffer and
// one block, whatever the file's size and its lines' length. The data has
// no end-of-data line: the sender adds it.
//
// A file known to hold stored form up to its last line end (one this
// process wrote whole through AddText) needs no look at its lines: its
// blocks are only cut at a line end; what follows its last line end (a
// last line without one) is mended as in any file.
#pragma once

#include "core/archive/UniqueFd.h"
#include "mail/message/MailLines.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace kavrin {

class MessageDataReader {
public:
    static constexpr std::size_t kBlockBytes = 64 * 1024;

    // What the caller knows of the file's lines.
    enum class Lines {
        Unknown, // a file from anywhere: every line is looked at
        Stored,  // stored form up to the last line end, as this process wrote it
    };

    // Throws ccException with the file's name and the system's reason when
    // the file cannot be opened.
    [[nodiscard]] static MessageDataReader OpenOrThrow(const std::string& fileName, Lines lines = Lines::Unknown);

    MessageDataReader(MessageDataReader&&) = default;
    MessageDataReader& operator=(MessageDataReader&&) = default;

    // The next block, valid until the next call; empty once the file is
    // used up. Throws ccException when a read fails.
    [[nodiscard]] std::string_view Next();

private:
    MessageDataReader(UniqueFd fd, std::string fileName, Lines lines);
    // The block so far: the unchanged bytes [m_start, m_pos) or the mended copy.
    [[nodiscard]] std::size_t BlockSize() const { return m_mending ? m_mended.size() : m_pos - m_start; }
    // Takes the bytes from m_pos up to `end` into the block, unchanged or
    // through the mender.
    void Take(std::size_t end, bool unchanged);
    // Moves what is not yet handed out to the front and reads more behind
    // it. A line that fills the whole buffer goes to the mender first.
    void Refill();

    UniqueFd m_fd;
    std::string m_fileName;
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_start = 0;   
    std::size_t m_pos = 0;       
    std::size_t m_filled = 0;
    bool m_eof = false;
    bool m_finished = false;   
    bool m_mending = false;     
    bool m_knownStored = false; // Lines::Stored
    std::string m_mended;
    mail_lines::DataMender m_mender;
};

} // namespace kavrin
