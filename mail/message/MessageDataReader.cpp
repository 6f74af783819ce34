#include "mail/message/MessageDataReader.h"

#include "core/archive/FileIo.h"
#include "core/ccException.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

namespace kavrin {

namespace {
// Four blocks: the rest of a block and a line's start are moved to the
// front once per three blocks read at most.
constexpr std::size_t kBufferBytes = 4 * MessageDataReader::kBlockBytes;
} // namespace

MessageDataReader MessageDataReader::OpenOrThrow(const std::string& fileName)
{
    UniqueFd fd(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        throw ccException(FileErrorText(fileName, errno));
    return MessageDataReader(std::move(fd), fileName);
}

MessageDataReader::MessageDataReader(UniqueFd fd, std::string fileName)
    // Not zero-filled: every byte looked at was read into it first.
    : fd_(std::move(fd)), fileName_(std::move(fileName)), buffer_(std::make_unique_for_overwrite<char[]>(kBufferBytes))
{
}

std::string_view MessageDataReader::Next()
{
    start_ = pos_;
    mending_ = false;
    mended_.clear();
    while (BlockSize() < kBlockBytes) {
        const char* from = buffer_.get() + pos_;
        if (const auto* lf = static_cast<const char*>(std::memchr(from, '\n', filled_ - pos_))) {
            const std::size_t end = static_cast<std::size_t>(lf - buffer_.get()) + 1;
            const bool stored = mender_.AtLineStart() && mail_lines::IsStoredLine(std::string_view(from, end - pos_));
            if (stored && !mending_)
                pos_ = end; // the common case: the block grows where it lies
            else
                Take(end, stored);
            continue;
        }
        if (!eof_) {
            Refill();
            continue;
        }
        // The file's last line may lack its end; the mender closes it.
        if (pos_ < filled_)
            Take(filled_, false);
        if (!finished_) {
            finished_ = true;
            if (!mender_.AtLineStart())
                Take(pos_, false);
            if (mending_)
                mender_.Finish(mended_);
        }
        break;
    }
    if (mending_)
        return mended_;
    const std::string_view block(buffer_.get() + start_, pos_ - start_);
    start_ = pos_;
    return block;
}

void MessageDataReader::Take(std::size_t end, bool unchanged)
{
    if (unchanged && !mending_) {
        pos_ = end; // the block grows where it lies
        return;
    }
    if (!mending_) {
        mended_.assign(buffer_.get() + start_, pos_ - start_);
        mending_ = true;
    }
    const std::string_view bytes(buffer_.get() + pos_, end - pos_);
    if (unchanged)
        mended_.append(bytes);
    else
        mender_.Add(bytes, mended_);
    pos_ = end;
    start_ = end;
}

void MessageDataReader::Refill()
{
    if (filled_ - start_ == kBufferBytes)
        Take(filled_, false); // a line longer than the buffer: on, piece by piece
    if (start_ > 0) {
        std::memmove(buffer_.get(), buffer_.get() + start_, filled_ - start_);
        pos_ -= start_;
        filled_ -= start_;
        start_ = 0;
    }
    const std::size_t n = ReadSome(fd_.Get(), buffer_.get() + filled_, kBufferBytes - filled_, fileName_);
    // A message file is a regular file: a read shorter than asked reached
    // its end, and one more read would only say so.
    if (n < kBufferBytes - filled_)
        eof_ = true;
    filled_ += n;
}

} // namespace kavrin
