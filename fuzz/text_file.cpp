// The text file reader (CTextFileRead) on a file of any bytes: the
// byte-order mark, UTF-16 in both byte orders with surrogates paired or
// not, UTF-8 of every length and malformed, ANSI, and each kind of line
// break. Lines read in the system's text must be valid UTF-8 and hold no
// line break.
#include "core/textfile/CTextFileRead.h"
#include "core/textfile/CodePageText.h"
#include "fuzz/support/ScriptedLines.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// The input as an open file that lives in memory only.
class MemoryFile {
public:
    MemoryFile(const std::uint8_t* data, std::size_t size) : m_fd(::memfd_create("kavrin-fuzz", MFD_CLOEXEC))
    {
        if (m_fd < 0 || ::write(m_fd, data, size) != static_cast<ssize_t>(size))
            std::abort();
    }
    ~MemoryFile() { ::close(m_fd); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // The descriptor, read from the start.
    int Rewound() const
    {
        (void)::lseek(m_fd, 0, SEEK_SET);
        return m_fd;
    }

private:
    int m_fd;
};

constexpr unsigned kCodePages[] = {CP_ACP, CP_UTF8, CP_WINDOWS_1252, CP_ISO_8859_1, CP_US_ASCII};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const MemoryFile file(data, size);
    {
        CTextFileRead reader(file.Rewound());
        std::string line;
        while (reader.ReadLine(line))
            if (!kavrin::text::IsValidUtf8(line) || line.find_first_of("\r\n") != std::string::npos)
                std::abort();
    }
    {
        CTextFileRead reader(file.Rewound());
        std::wstring line;
        while (reader.ReadLine(line))
            if (line.find_first_of(L"\r\n") != std::wstring::npos)
                std::abort();
    }
    {
        CTextFileRead reader(file.Rewound());
        (void)reader.SetConversionCodePage(kCodePages[size % std::size(kCodePages)]);
        std::string text;
        (void)reader.ReadWholeText(text, "\r\n");
    }
    return 0;
}
