// The engine file list: the record of every file of the engine folder "AV"
// with its CRC-32, as "chkavlist.xml" (from the update server), "org.xml",
// "del.xml" and "new.xml" hold it, and as the folder walk computes it from
// the disk. Root "Kavrin_AV_Files"; below it "Date" (only in the published
// list) and "AV", whose children are files (value: the CRC-32 as a signed
// "%d" number) or folders (empty value, children of the same kinds).
//
// The checksum total is the sum of all file values below "AV" as 32-bit
// integers that wrap around; the engine is used only while the total of the
// disk equals the total of the list. Folders are walked by their paths,
// never by changing the working directory. A file's CRC-32 is computed
// once per process and again only when the file changes (another inode,
// size, modification or change time), so a start that checks the folder
// costs a walk, not a read of every engine file.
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

} // namespace kavrin::av
