#include "mail/message/MessageLineReader.h"

#include "core/archive/FileIo.h"
#include "core/ccException.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

namespace kavrin {

namespace {
constexpr std::size_t kBufferSize = 1 << 16;
}

std::optional<MessageLineReader> MessageLineReader::Open(const std::string& fileName)
{
    UniqueFd fd(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return std::nullopt;
    return MessageLineReader(std::move(fd), fileName);
}

MessageLineReader MessageLineReader::OpenOrThrow(const std::string& fileName)
{
    auto reader = Open(fileName);
    if (!reader)
        throw ccException(FileErrorText(fileName, errno));
    return std::move(*reader);
}

MessageLineReader::MessageLineReader(UniqueFd fd, std::string fileName)
    // Not zero-filled: every byte looked at was read into it first.
    : fd_(std::move(fd)), fileName_(std::move(fileName)), buffer_(std::make_unique_for_overwrite<char[]>(kBufferSize))
{
}

bool MessageLineReader::Refill()
{
    if (eof_)
        return false;
    pos_ = 0;
    filled_ = ReadSome(fd_.Get(), buffer_.get(), kBufferSize, fileName_);
    // A message file is a regular file: a read shorter than asked reached
    // its end, and one more read would only say so.
    if (filled_ < kBufferSize)
        eof_ = true;
    return filled_ > 0;
}

bool MessageLineReader::Next(std::string& line)
{
    line.clear();
    bool any = false;
    for (;;) {
        if (pos_ == filled_ && !Refill())
            return any;
        any = true;
        const char* start = buffer_.get() + pos_;
        const auto* lf = static_cast<const char*>(std::memchr(start, '\n', filled_ - pos_));
        if (!lf) {
            line.append(start, filled_ - pos_);
            pos_ = filled_;
            continue;
        }
        line.append(start, static_cast<std::size_t>(lf - start));
        pos_ += static_cast<std::size_t>(lf - start) + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        return true;
    }
}

} // namespace kavrin
