// Publishing an engine folder for the update host.
#include "mail/av/EnginePublisher.h"

#include "core/FormatResourceMessage.h"
#include "core/archive/AtomicFile.h"
#include "core/archive/FileIo.h"
#include "core/archive/UniqueFd.h"
#include "core/ccException.h"
#include "core/codec/Base64.h"
#include "mail/av/EngineFileList.h"
#include "mail/av/ListSignature.h"
#include "net/tls/Ed25519Signing.h"
#include "net/tls/Sha256.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <vector>

namespace kavrin::av {
namespace {

// Reads the file in blocks of 64 KiB until a read returns nothing, so the size need not be known
// beforehand. A file that cannot be opened throws ccException with the system's reason.
std::vector<std::uint8_t> ReadWholeFile(const std::string& path)
{
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        throw ccException(FileErrorText(path, errno));
    std::vector<std::uint8_t> bytes;
    char block[65536];
    while (const std::size_t n = ReadSome(fd.Get(), block, sizeof block, path))
        bytes.insert(bytes.end(), block, block + n);
    return bytes;
}

// The first name of the list that the update would not take, or "".
std::string FirstUnsafeName(const ccXML_Element& list)
{
    std::string unsafe;
    WalkFileList(list, [&](const FileListEntry& entry) {
        // Returning false only keeps sub-folders out; entries already queued are still visited.
        // The test for an empty result therefore keeps the first name found from being replaced.
        if (unsafe.empty() && !IsPlainName(entry.element.Name))
            unsafe = entry.Path();
        return unsafe.empty();
    });
    return unsafe;
}

// Adds the "SHA256" tree: every file of "AV" (in `source`, the engine
// folder) with its digest and size, in folders shaped like those of "AV".
void AddContentTree(ccXML_Element& list, const std::string& source)
{
    ccXML_Element& tree = list.AddChild(ccXML_Element(kContentTreeName));
    // Maps a folder path of the "AV" tree to its twin in the new tree, starting with "AV" itself.
    std::map<std::string, ccXML_Element*> folders{
        {kEngineFolderName, &tree.AddChild(ccXML_Element(kEngineFolderName))}};
    WalkFileList(list, [&](const FileListEntry& entry) {
        // The walk visits a folder before its children, so the twin is already in the map and at()
        // finds it.
        ccXML_Element& parent = *folders.at(entry.folder);
        if (!entry.IsFile()) {
            folders[entry.Path()] = &parent.AddChild(ccXML_Element(entry.element.Name));
            return true;
        }
        // The walk's path starts with "AV"; the files lie directly in the engine folder.
        const std::string path = source + entry.Path().substr(3);
        ListedContent content;
        if (!tls::Sha256OfFile(path, content.sha256, content.size))
            throw ccException(FileErrorText(path, errno));
        parent.AddChild(ccXML_Element(entry.element.Name, ListedContentText(content)));
        return true;
    });
}

// The date for a new list: `date`, or a second after the date of the list
// already published, when that is not earlier.
std::time_t DateAfterPublished(const std::string& publishedList, std::time_t date)
{
    ccXML_Document published;
    // Without a readable earlier list, or with a date not in the expected form, there is nothing
    // to stay ahead of. Past this check the "Date" element is known to exist, so the lookup below
    // needs no null test.
    if (!published.Load(publishedList) || ListDateText(published).empty())
        return date;
    const std::time_t previous = published.FindElement(std::string(published.Name) + "/" + kListDate)->GetTimeValue();
    // Keeps the dates of successive lists strictly rising: with 1000 published, 1005 stays 1005,
    // while 1000 and 990 both become 1001.
    return date > previous ? date : previous + 1;
}

} // namespace

// Works in an order that matters: the list is built and its names checked before anything is
// written, then the files go out, then the signature, and the list last. A failure on the way
// leaves the old list in place and its reason in result.error.
PublishResult PublishEngineFolder(const std::string& engineFolder, const std::string& root, std::time_t date,
                                  const std::string& privateKeyPem)
{
    PublishResult result;
    std::error_code ec;
    // The error code overload reports a missing path as false instead of throwing. An empty path
    // fails here too, so source.back() below has a character to look at.
    if (!std::filesystem::is_directory(engineFolder, ec)) {
        result.error = FormatResourceMessage(TextId::NotAFolder, engineFolder);
        return result;
    }
    // An empty root stays empty, which makes the targets relative to the working directory.
    const std::string documents = root + (root.empty() || root.back() == '/' ? "" : "/");
    ccXML_Document list(kListRoot);
    list.AddChild(ccXML_Element(kListDate, DateAfterPublished(documents + kFileListName, date)));
    ccXML_Element& av = list.AddChild(ccXML_Element(kEngineFolderName));
    std::string source = engineFolder;
    if (source.back() != '/')
        source += '/';
    // The empty folder name makes the walk start in the engine folder itself, whatever that folder
    // is called; in the list its contents still stand below "AV".
    AddFolderToXmlTree(source, "", av, result.total);
    if (const std::string unsafe = FirstUnsafeName(list); !unsafe.empty()) {
        result.error = unsafe + ": only names of a-z, 0-9, \".\", \"_\" and \"-\" can be published";
        return result;
    }

    try {
        // Must come before the list is saved, as the signature has to cover the digests. The walk
        // below starts at "AV" and so does not meet the added tree.
        AddContentTree(list, source);
        WalkFileList(list, [&](const FileListEntry& entry) {
            const std::string target = documents + "updates/" + entry.Path();
            if (!entry.IsFile()) {
                // Done for folder entries as well, so an empty folder is published too.
                std::filesystem::create_directories(target);
                return true;
            }
            // "AV" is not an entry of the walk, so "updates/AV" for files directly below it is
            // made here.
            std::filesystem::create_directories(documents + "updates/" + entry.folder);
            // The walk's path starts with "AV"; the files lie directly in the engine folder.
            const std::vector<std::uint8_t> bytes = ReadWholeFile(source + entry.Path().substr(3));
            AtomicFile file(target);
            // The published file holds Base64 text, while the CRC-32, digest and size in the list
            // describe the decoded bytes.
            file.Write(CBase64Coding().Encode(bytes));
            file.Commit();
            ++result.files;
            return true;
        });
    } catch (const ccException& e) {
        result.error = e.GetReason();
        return result;
    } catch (const std::filesystem::filesystem_error& e) {
        result.error = e.what();
        return result;
    }
    // The list is signed as the bytes it is saved as, and the signature
    // goes out just before the list.
    const std::string listPath = documents + kFileListName;
    // The temporary name is in the same folder as the list, so the rename below replaces the list
    // in one step and readers see either the old or the new one.
    const std::string m_unsigned = listPath + ".new";
    if (!list.Save(m_unsigned)) {
        result.error = list.ErrorText();
        return result;
    }
    try {
        // Read back from the disk, so that the signature covers exactly the bytes the rename puts
        // in place.
        const std::vector<std::uint8_t> bytes = ReadWholeFile(m_unsigned);
        std::string signature;
        if (!SignFileList(privateKeyPem,
                          std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), signature,
                          result.error)) {
            ::unlink(m_unsigned.c_str());
            return result;
        }
        AtomicFile file(documents + kListSignatureName);
        file.Write(signature);
        file.Commit();
        if (::rename(m_unsigned.c_str(), listPath.c_str()) != 0)
            throw ccException(FileErrorText(listPath, errno));
    } catch (const ccException& e) {
        ::unlink(m_unsigned.c_str());
        result.error = e.GetReason();
    }
    return result;
}

// Returns "" on success, otherwise the reason. The private key is written first, so a public key
// is not put out for a private key that could not be stored.
std::string MakePublisherKeys(const std::string& privateKeyFile)
{
    tls::Ed25519KeyPair keys;
    std::string error;
    if (!tls::MakeEd25519KeyPair(keys, error))
        return error;
    // O_EXCL makes the call fail when the file exists, so an earlier private key is never
    // overwritten. Mode 0600 lets only the owner read the new one.
    const UniqueFd fd(::open(privateKeyFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd)
        return FileErrorText(privateKeyFile, errno);
    // The fsync makes sure that the private key has reached the disk before its public half is
    // written.
    if (!TryWriteAll(fd.Get(), keys.privatePem) || ::fsync(fd.Get()) != 0)
        return FileErrorText(privateKeyFile, errno);
    try {
        AtomicFile file(PublicKeyFileFor(privateKeyFile));
        file.Write(keys.publicPem);
        file.Commit();
    } catch (const ccException& e) {
        return e.GetReason();
    }
    return "";
}

} // namespace kavrin::av
