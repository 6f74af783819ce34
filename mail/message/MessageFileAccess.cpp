// cMessage: size, copies and whole-file reads of the message file.
#include "mail/message/cMessage.h"

#include "core/FormatResourceMessage.h"
#include "core/archive/FileIo.h"
#include "core/archive/UniqueFd.h"
#include "core/ccException.h"
#include "mail/message/MessageLineReader.h"
#include "mail/message/MessageLocks.h"
#include "mail/message/MessageFileName.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

std::int64_t cMessage::GetSize()
{
    const std::string& name = CheckedFileName();
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0)
        throw ccException(FormatResourceMessage(TextId::MessageFileOpenFailed, name));
    return static_cast<std::int64_t>(st.st_size);
}

bool cMessage::CopyToFolder(const std::string& folder, const std::string& extension) const
{
    if (!kavrin::IsMessageFileName(m_strFileName))
        return false;
    std::string target = m_strFileName;
    if (!extension.empty()) {
        const std::string replacement = "." + extension;
        for (std::size_t at = 0; (at = target.find(".msg", at)) != std::string::npos; at += replacement.size())
            target.replace(at, 4, replacement);
    }
    const std::string path = folder.empty() ? target : folder + "/" + target;

    const kavrin::UniqueFd in(::open(m_strFileName.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in)
        return false;
    // Created exclusively: an existing copy is never overwritten.
    kavrin::UniqueFd out(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!out)
        return false;
    try {
        std::string buffer(1 << 16, '\0');
        for (;;) {
            const std::size_t n = kavrin::ReadSome(in.Get(), buffer.data(), buffer.size(), m_strFileName);
            if (n == 0)
                break;
            kavrin::WriteAll(out.Get(), std::string_view(buffer.data(), n), path);
        }
        if (out.Close())
            return true;
    } catch (const ccException&) {
        // Reported to the caller as false; the half copy must not stay.
    }
    out.Reset();
    ::unlink(path.c_str());
    return false;
}

void cMessage::ReadLines(std::vector<std::string>& list)
{
    std::lock_guard<std::recursive_mutex> lock(kavrin::MessageFileLock());
    const std::string& name = CheckedFileName();
    auto reader = kavrin::MessageLineReader::Open(name);
    if (!reader)
        throw ccException(FormatResourceMessage(TextId::MessageFileOpenFailed, name));
    std::string line;
    bool more = true;
    while (more) {
        more = reader->Next(line);
        list.push_back(line);
    }
}

void cMessage::LoadFromTextFile(const std::string& fileName)
{
    auto reader = kavrin::MessageLineReader::OpenOrThrow(fileName);
    std::string line;
    bool more = true;
    while (more) {
        more = reader.Next(line);
        line += '\n';
        AddText(line);
    }
    FlushLines();
}
