// The engine file list: the record of every file of the engine folder "AV"
// with its CRC-32, as "chkavlist.xml" (from the update server), "org.xml",
// "del.xml" and "new.xml" hold it, and as the folder walk computes it from
// the disk. Root "Kavrin_AV_Files"; below it "Date" (only in the published
// list) and "AV", whose children are files (value: the CRC-32 as a signed
// "%d" number) or folders (empty value, children of the same kinds). The
// published list also holds "SHA256", a tree shaped like "AV" whose files
// carry "<SHA-256 in hex> <size>": what binds a downloaded file to the
// signed list (a CRC-32 can be forged by anyone).
//
// The checksum total is the sum of all file values below "AV" as 32-bit
// integers that wrap around; the engine is used only while the total of the
// disk equals the total of the list. Folders are walked by their paths,
// never by changing the working directory. A file's CRC-32 (and SHA-256)
// is computed once per process and again only when the file changes
// (another inode, size, modification or change time), so a start that
// checks the folder costs a walk, not a read of every engine file.
//
// The driver keeps the plug-in it loads in the engine folder under a name
// of its own, "unamscan@<SHA-256>.so" (AntivirusEngine.h); no list can name
// such a file (it is not a plain name) and the walk passes over it.
#pragma once

#include "core/xml/ccXML_Document.h"

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kavrin::av {

inline constexpr const char* kListRoot = "Kavrin_AV_Files";
inline constexpr const char* kListDate = "Date";
inline constexpr const char* kEngineFolderName = "AV";
inline constexpr const char* kFileListName = "chkavlist.xml";
inline constexpr const char* kContentTreeName = "SHA256";
inline constexpr const char* kLoadedPluginPrefix = "unamscan@";

// Appends an element for every file (name, CRC-32 in "%d" form) and every
// sub-folder (name, no value, walked in turn) of base + folder (base ends
// with "/"; folder may be empty, or names a folder below it) to parent,
// and adds each CRC-32 to total. Names in byte order, files before
// folders. A file that cannot be read counts with the CRC 0; a folder that
// cannot be read adds nothing. Symbolic links to files count as files;
// other links and special files are passed over.
void AddFolderToXmlTree(const std::string& base, const std::string& folder, ccXML_Element& parent,
                        std::uint32_t& total);

// The list of the engine folder base + "AV" as the disk has it (without
// "Date"), and its total.
[[nodiscard]] ccXML_Document DiskFileList(const std::string& base, std::uint32_t& total);

// One entry of a list below "AV": its folder's path ("AV", "AV/db", ...)
// and the element.
struct FileListEntry {
    std::string folder;
    const ccXML_Element& element;
    [[nodiscard]] bool IsFile() const { return !element.Value.empty(); }
    // folder + "/" + name
    [[nodiscard]] std::string Path() const { return folder + "/" + element.Name; }
};

// Visits every element below "AV" breadth first (a folder's own entry
// before its children). The visitor returns false to leave out a folder's
// children. Nothing when the list has no "AV".
void WalkFileList(const ccXML_Element& list, const std::function<bool(const FileListEntry&)>& visit);

// The total of a list's file values.
[[nodiscard]] std::uint32_t RecordedTotal(const ccXML_Element& list);

// Whether a name from a remote list may become part of a path: one or more
// of a-z, 0-9, ".", "_", "-", and neither "." nor "..".
[[nodiscard]] bool IsPlainName(std::string_view name);

// Whether a name is one of the driver's loaded plug-ins (or its temporary
// file): never an engine file of a list.
[[nodiscard]] bool IsLoadedPluginName(std::string_view name);

// What the list's "SHA256" tree says of the file at `path` ("AV/db/x").
struct ListedContent {
    std::string sha256; // 64 lower-case hex digits
    std::uint64_t size = 0;
};
// Nothing when the list has no well-formed entry for the path.
[[nodiscard]] std::optional<ListedContent> ListedContentOf(const ccXML_Element& list, std::string_view path);
// The value of a "SHA256" entry.
[[nodiscard]] std::string ListedContentText(const ListedContent& content);

// The list's "Date" as written ("YY_MM_DD_hh_mm_ss", 17 characters, whose
// order is that of the times), or "" when it has none of that form.
[[nodiscard]] std::string ListDateText(const ccXML_Element& list);

// What tells one version of a file on disk from another: device, inode,
// size, modification and change time (to the nanosecond).
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    [[nodiscard]] static FileIdentity Of(const struct stat& st);
    // The identity of the file a path names (links followed); nothing when
    // it has no status.
    [[nodiscard]] static std::optional<FileIdentity> OfPath(const std::string& path);
    [[nodiscard]] bool operator==(const FileIdentity& other) const;
};

// The CRC-32 of a file by its path, from the per-process cache while the
// file is unchanged. False when it cannot be read (crc is then 0).
bool CachedFileCrc(const std::string& path, std::uint32_t& crc);
// The SHA-256 (hex) and size of a file by its path, cached the same way.
// False when it cannot be read.
bool CachedFileSha256(const std::string& path, ListedContent& content);

} // namespace kavrin::av
