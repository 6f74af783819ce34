// The engine file list: folder walk by paths, the per-process CRC cache,
// the breadth-first walk of a list and its total, the plain-name rule.
#include "mail/av/EngineFileList.h"

#include "core/codec/Crc32.h"
#include "net/tls/Sha256.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kavrin::av {
namespace {

// What the process remembers of one file, keyed by its path. The values count only while the
// identity equals the one just read from the disk. The digest is filled in separately by
// CachedFileSha256, since a plain folder walk needs no SHA-256.
struct CachedCrc {
    FileIdentity identity;
    std::uint32_t crc = 0;
    std::optional<ListedContent> content; // once asked for
};

std::mutex& CacheLock()
{
    static std::mutex lock;
    return lock;
}

// Take CacheLock() around each use of the map and of iterators into it. The callers release it
// while a file is read, so a slow read holds up no other lookup; at worst two threads compute the
// same value.
std::unordered_map<std::string, CachedCrc>& Cache()
{
    static std::unordered_map<std::string, CachedCrc> cache;
    return cache;
}

struct FolderListing {
    std::vector<std::pair<std::string, FileIdentity>> files;
    std::vector<std::string> folders;
};

FolderListing ListFolder(const std::string& path)
{
    // A folder that cannot be opened gives an empty listing, the same as an empty folder.
    FolderListing listing;
    DIR* dir = ::opendir(path.c_str());
    if (!dir)
        return listing;
    const int dirFd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // The driver's own plug-in copy lies in this folder too; counted here, it would shift the
        // disk total away from the list's.
        if (name == "." || name == ".." || IsLoadedPluginName(name))
            continue;
        struct stat st {};
        // The entry itself is examined, not the target of a link. A link to a folder therefore
        // never counts as a folder, and a link loop cannot make the walk endless.
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            listing.folders.push_back(name);
        } else if (S_ISREG(st.st_mode)) {
            // The second status call follows the link and overwrites st, so the identity stored is
            // that of the target and changes when the target does.
            listing.files.emplace_back(name, FileIdentity::Of(st));
        } else if (S_ISLNK(st.st_mode) && ::fstatat(dirFd, name.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode)) {
            listing.files.emplace_back(name, FileIdentity::Of(st));
        }
    }
    ::closedir(dir);
    // readdir promises no order; sorting gives the same list for the same folder contents.
    std::sort(listing.files.begin(), listing.files.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::sort(listing.folders.begin(), listing.folders.end());
    return listing;
}

// The CRC-32 of the file, known to have this identity just now.
bool CachedFileCrc(const std::string& path, const FileIdentity& identity, std::uint32_t& crc)
{
    {
        const std::lock_guard<std::mutex> lock(CacheLock());
        const auto it = Cache().find(path);
        // A path alone is not enough: an update may have put another file there under the same
        // name.
        if (it != Cache().end() && it->second.identity == identity) {
            crc = it->second.crc;
            return true;
        }
    }
    if (CCrc32Static::ComputeFileCrc(path, crc) != 0) {
        crc = 0;
        return false;
    }
    // A file that changed while it was read is checked again next time.
    if (FileIdentity::OfPath(path) == identity) {
        const std::lock_guard<std::mutex> lock(CacheLock());
        Cache()[path] = CachedCrc{identity, crc, std::nullopt};
    }
    return true;
}

} // namespace

FileIdentity FileIdentity::Of(const struct stat& st)
{
    return FileIdentity{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

std::optional<FileIdentity> FileIdentity::OfPath(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return Of(st);
}

bool FileIdentity::operator==(const FileIdentity& o) const
{
    // Compared field by field because timespec has no operator== in C++. The change time also
    // catches a file rewritten at the same size whose modification time was set back.
    return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec &&
           changed.tv_nsec == o.changed.tv_nsec;
}

bool CachedFileSha256(const std::string& path, ListedContent& content)
{
    // Cleared first, so a path without a status leaves no digest of an earlier call behind.
    content = ListedContent{};
    const auto identity = FileIdentity::OfPath(path);
    if (!identity)
        return false;
    {
        const std::lock_guard<std::mutex> lock(CacheLock());
        const auto it = Cache().find(path);
        // An entry made by the CRC-32 path has no digest yet, so a matching identity alone is no
        // hit here.
        if (it != Cache().end() && it->second.identity == *identity && it->second.content) {
            content = *it->second.content;
            return true;
        }
    }
    if (!tls::Sha256OfFile(path, content.sha256, content.size))
        return false;
    // Kept only for a file that stayed the same while it was read; its
    // CRC-32 comes along when it is known for the same version.
    if (FileIdentity::OfPath(path) == identity) {
        const std::lock_guard<std::mutex> lock(CacheLock());
        CachedCrc& cached = Cache()[path];
        if (!(cached.identity == *identity))
            cached = CachedCrc{*identity, 0, std::nullopt};
        cached.content = content;
    }
    return true;
}

bool CachedFileCrc(const std::string& path, std::uint32_t& crc)
{
    crc = 0;
    const auto identity = FileIdentity::OfPath(path);
    return identity && CachedFileCrc(path, *identity, crc);
}

void AddFolderToXmlTree(const std::string& base, const std::string& folder, ccXML_Element& parent,
                        std::uint32_t& total)
{
    // With base "/k/" and folder "AV/db" this gives "/k/AV/db/"; an empty folder leaves base as it
    // is, which already ends in "/".
    std::string path = base + folder;
    if (!path.empty() && path.back() != '/')
        path += '/';
    const FolderListing listing = ListFolder(path);
    for (const auto& [name, identity] : listing.files) {
        std::uint32_t crc = 0;
        (void)CachedFileCrc(path + name, identity, crc);
        // The unsigned CRC-32 is stored as a signed number with the same bits: 0xFFFFFFFF becomes
        // -1. RecordedTotal casts it back, so both totals agree.
        parent.AddChild(ccXML_Element(name, static_cast<int>(static_cast<std::int32_t>(crc))));
        total += crc;
    }
    for (const std::string& name : listing.folders) {
        ccXML_Element& child = parent.AddChild(ccXML_Element(name));
        // The recursion passes the path relative to base, so base stays the same at every depth
        // and total collects the whole tree.
        AddFolderToXmlTree(base, folder.empty() ? name : folder + "/" + name, child, total);
    }
}

ccXML_Document DiskFileList(const std::string& base, std::uint32_t& total)
{
    ccXML_Document list(kListRoot);
    ccXML_Element& av = list.AddChild(ccXML_Element(kEngineFolderName));
    // AddFolderToXmlTree only adds to total, so it has to start from zero here.
    total = 0;
    AddFolderToXmlTree(base, kEngineFolderName, av, total);
    return list;
}

void WalkFileList(const ccXML_Element& list, const std::function<bool(const FileListEntry&)>& visit)
{
    const ccXML_Element* av = list.FindElement(std::string(list.Name) + "/" + kEngineFolderName);
    if (!av)
        return;
    // A queue gives the breadth-first order: for AV holding x and db/y the visits are AV/x, AV/db,
    // AV/db/y. AV itself is never visited. The list must keep its "AV" elements while the walk
    // runs, as the queue holds plain pointers to them.
    std::deque<std::pair<std::string, const ccXML_Element*>> work{{kEngineFolderName, av}};
    while (!work.empty()) {
        auto [folder, element] = std::move(work.front());
        work.pop_front();
        for (const auto& child : element->Children) {
            const FileListEntry entry{folder, *child};
            // The visitor is asked first, so it sees files as well; its answer matters only for
            // folders.
            if (visit(entry) && !entry.IsFile())
                work.emplace_back(entry.Path(), child.get());
        }
    }
}

std::uint32_t RecordedTotal(const ccXML_Element& list)
{
    std::uint32_t total = 0;
    WalkFileList(list, [&](const FileListEntry& entry) {
        // Unsigned addition wraps without undefined behaviour: -1 and 2 in the list add up to 1.
        if (entry.IsFile())
            total += static_cast<std::uint32_t>(entry.element.GetIntValue());
        return true;
    });
    return total;
}

bool IsLoadedPluginName(std::string_view name) { return name.starts_with(kLoadedPluginPrefix); }

std::optional<ListedContent> ListedContentOf(const ccXML_Element& list, std::string_view path)
{
    // For "AV/db/x" the element looked up is "Kavrin_AV_Files/SHA256/AV/db/x".
    const ccXML_Element* entry =
        list.FindElement(std::string(list.Name) + "/" + kContentTreeName + "/" + std::string(path));
    if (!entry)
        return std::nullopt;
    const std::string& value = entry->Value;
    const auto blank = value.find(' ');
    if (blank == std::string::npos || !tls::IsSha256Hex(std::string_view(value).substr(0, blank)))
        return std::nullopt;
    const std::string sizeText = value.substr(blank + 1);
    // Nineteen digits at most: 9999999999999999999 still fits in 64 bits, so std::stoull cannot
    // throw. The digit check also keeps out signs and blanks, which std::stoull would accept.
    if (sizeText.empty() || sizeText.size() > 19 ||
        !std::all_of(sizeText.begin(), sizeText.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return ListedContent{value.substr(0, blank), std::stoull(sizeText)};
}

std::string ListedContentText(const ListedContent& content)
{
    return content.sha256 + " " + std::to_string(content.size);
}

std::string ListDateText(const ccXML_Element& list)
{
    const ccXML_Element* date = list.FindElement(std::string(list.Name) + "/" + kListDate);
    if (!date || date->Value.size() != 17)
        return "";
    for (std::size_t i = 0; i < 17; ++i) {
        const char c = date->Value[i];
        // Indexes 2, 5, 8, 11 and 14 must hold "_", the others a digit. Only this shape is
        // checked, not whether month or hour is in range.
        if (i % 3 == 2 ? c != '_' : (c < '0' || c > '9'))
            return "";
    }
    return date->Value;
}

bool IsPlainName(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    // Neither "/" nor "@" passes, so a name cannot reach into another folder or match a loaded
    // plug-in. Capital letters are refused as well.
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    });
}

} // namespace kavrin::av
