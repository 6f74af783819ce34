// Loading and saving XML tree files: the buffered byte reader, the
// recursive element parser with its depth bound, the element writer and
// the three escapes.
#include "core/xml/ccXML_Document.h"

#include "core/FormatResourceMessage.h"
#include "core/archive/AtomicFile.h"
#include "core/archive/FileIo.h"
#include "core/archive/UniqueFd.h"
#include "core/ccException.h"
#include "core/text/AsciiCase.h"

#include <fcntl.h>

#include <array>
#include <cerrno>

namespace {

constexpr std::string_view kDeclaration =
    "<?xml version = \"1.0\" encoding = \"ISO-8859-1\" standalone = \"yes\" ?>";

// The file's bytes in blocks; the parser takes them one at a time.
class XmlByteReader {
public:
    XmlByteReader(int fd, std::string name) : m_fd(fd), m_name(std::move(name)) {}

    // Appends the bytes up to the next `stop` (not included, but taken);
    // false at the end of the file.
    bool ReadUntil(char stop, std::string& text)
    {
        for (;;) {
            if (m_at == m_size && !Fill())
                return false;
            const char c = m_buffer[m_at++];
            if (c == stop)
                return true;
            text.push_back(c);
        }
    }

private:
    bool Fill()
    {
        m_size = kavrin::ReadSome(m_fd, m_buffer.data(), m_buffer.size(), m_name);
        m_at = 0;
        return m_size > 0;
    }

    int m_fd;
    std::string m_name;
    std::array<char, 4096> m_buffer{};
    std::size_t m_at = 0;
    std::size_t m_size = 0;
};

std::string_view TrimSpace(std::string_view text)
{
    constexpr std::string_view kSpace = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

std::string Escape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out.push_back(c);
    }
    return out;
}

// The three escapes back; any other "&" stays as it is.
std::string Unescape(std::string_view text)
{
    static constexpr std::pair<std::string_view, char> kEntities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}};
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        bool replaced = false;
        if (text[i] == '&') {
            for (const auto& [entity, c] : kEntities) {
                if (text.substr(i, entity.size()) == entity) {
                    out.push_back(c);
                    i += entity.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced)
            out.push_back(text[i++]);
    }
    return out;
}

// The tag text up to the next ">", trimmed and unescaped; false at the end.
bool ReadTag(XmlByteReader& in, std::string& tag)
{
    std::string raw;
    if (!in.ReadUntil('>', raw))
        return false;
    tag = Unescape(TrimSpace(raw));
    return true;
}

// Reads the rest of an element whose start tag has been read, at the given
// depth (the root is 1).
bool ParseElement(ccXML_Element& element, XmlByteReader& in, int depth, std::string& error)
{
    for (;;) {
        std::string text;
        if (!in.ReadUntil('<', text)) {
            error = FormatResourceMessage(TextId::XmlEndsInside, element.Name);
            return false;
        }
        std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
        element.Value = Unescape(TrimSpace(text));

        std::string tag;
        if (!ReadTag(in, tag)) {
            error = FormatResourceMessage(TextId::XmlEndsInside, element.Name);
            return false;
        }
        tag = kavrin::LowerAscii(tag);
        if (tag == "/" + element.Name)
            return true;
        if (depth >= kMaxXmlDepth) {
            error = FormatResourceMessage(TextId::XmlNestedTooDeep, kMaxXmlDepth);
            return false;
        }
        auto child = std::make_unique<ccXML_Element>(tag);
        if (!ParseElement(*child, in, depth + 1, error))
            return false;
        element.AddChild(std::move(child));
    }
}

void WriteElement(const ccXML_Element& element, std::string& out, int indent)
{
    const std::string name = Escape(element.Name);
    out.append(static_cast<std::size_t>(indent), ' ');
    out += "<" + name + ">";
    if (element.Children.empty()) {
        out += Escape(element.Value) + "</" + name + ">\r\n";
        return;
    }
    out += "\r\n";
    for (const auto& child : element.Children)
        WriteElement(*child, out, indent + 2);
    out.append(static_cast<std::size_t>(indent), ' ');
    out += "</" + name + ">\r\n";
}

} // namespace

bool ccXML_Document::Load(const std::string& path)
{
    m_error.clear();
    // The documents are files of the service's program folder (the engine's
    // file list, the spam server list), where its user may put a link in a
    // file's place: a link is not followed (so a process of root reads no
    // file it leads to), and a FIFO does not hold the reader.
    const kavrin::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd) {
        m_error = kavrin::FileErrorText(path, errno);
        return false;
    }
    try {
        XmlByteReader in(fd.Get(), path);
        std::string tag;
        do {
            std::string skipped;
            if (!in.ReadUntil('<', skipped) || !ReadTag(in, tag)) {
                m_error = FormatResourceMessage(TextId::XmlNoElement, path);
                return false;
            }
            // Lower-cased as it is taken, as every child's name is: a load
            // that fails before the element's end keeps the same names as
            // one that completes. A declaration is known in any case, since
            // a root named "?XML" would save as a declaration.
            tag = kavrin::LowerAscii(tag);
        } while (tag.compare(0, 4, "?xml") == 0);
        Name = tag;
        if (!ParseElement(*this, in, 1, m_error)) {
            m_error = path + ": " + m_error;
            return false;
        }
        return true;
    } catch (const ccException& e) {
        m_error = e.GetReason();
        return false;
    }
}

bool ccXML_Document::Save(const std::string& path) const
{
    m_error.clear();
    std::string text(kDeclaration);
    text += "\r\n";
    WriteElement(*this, text, 0);
    try {
        kavrin::AtomicFile file(path);
        file.Write(text);
        file.Commit();
        return true;
    } catch (const ccException& e) {
        m_error = e.GetReason();
        return false;
    }
}
