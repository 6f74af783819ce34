// PendingLines: the lines of a message that were added but are not in its
// file yet, kept as one text in which each line ends with its LF. A batch of
// a megabyte of short lines costs about a megabyte and no allocation per
// line; the lines leave from the front, in whole lines, as they are written.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kavrin {

class PendingLines {
public:
    // line ends with its LF and holds no other.
    void Append(std::string_view line)
    {
        text_.append(line);
        ++count_;
    }
    [[nodiscard]] bool empty() const { return count_ == 0; }
    [[nodiscard]] std::size_t size() const { return count_; } // lines
    [[nodiscard]] const std::string& Text() const { return text_; }
    // The first `lines` lines, `bytes` long together, are in the file.
    void DropFront(std::size_t bytes, std::size_t lines)
    {
        text_.erase(0, bytes);
        count_ -= lines;
    }
    void clear()
    {
        text_.clear();
        count_ = 0;
    }
    // Empty, and the storage given back: a queue of thousands of messages
    // must not keep an emptied batch each.
    void Release()
    {
        std::string().swap(text_);
        count_ = 0;
    }

private:
    std::string text_;
    std::size_t count_ = 0;
};

} // namespace kavrin
