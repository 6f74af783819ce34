// cMessage: size, copies and whole-file reads of the message file.
#include "mail/message/cMessage.h"

#include "core/FormatResourceMessage.h"
#include "core/archive/AtomicFile.h"
#include "core/archive/FileIo.h"
#include "core/archive/UniqueFd.h"
#include "core/ccException.h"
#include "mail/message/MailLines.h"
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

    const kavrin::UniqueFd in(::open(m_strFileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!in)
        return false;
    try {
        // Written beside its name and put there only whole and on disk, never
        // over an existing file: the caller may drop the message once this
        // says true, and a crash before leaves the message where it was.
        // The mail as the delivery would have handed it over, stuffing
        // undone: a file of an older version is mended on the way as its
        // transfer would mend it.
        kavrin::AtomicFile out(path);
        kavrin::mail_lines::DataMender mender;
        kavrin::mail_lines::MailTextMaker text;
        std::string buffer(1 << 16, '\0');
        std::string data;
        std::string mail;
        for (bool more = true; more;) {
            const std::size_t n = kavrin::ReadSome(in.Get(), buffer.data(), buffer.size(), m_strFileName);
            data.clear();
            more = n > 0;
            if (more)
                mender.Add(std::string_view(buffer.data(), n), data);
            else
                mender.Finish(data);
            mail.clear();
            text.Add(data, mail);
            out.Write(mail);
        }
        out.CommitWithoutReplacing();
        return true;
    } catch (const ccException&) {
        // Reported to the caller as false, with errno saying why where it
        // can; the writer removed its unfinished file.
        return false;
    }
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
