// Copies of the plug-in named after their content.
#include "mail/av/LoadedPlugin.h"

#include "core/FormatResourceMessage.h"
#include "core/archive/AtomicFile.h"
#include "core/archive/FileIo.h"
#include "core/archive/UniqueFd.h"
#include "core/ccException.h"
#include "mail/av/EngineFileList.h"
#include "net/tls/Sha256.h"
#include "platform/antivirus/EngineInterface.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace kavrin::av {

std::string LoadedPluginName(const std::string& sha256) { return kLoadedPluginPrefix + sha256 + ".so"; }

// Hashes the same bytes it writes, block by block, so the digest describes the copy itself and not
// an earlier reading of the source. Only a match reaches Commit; a ccException on the way becomes
// the text in `error`.
bool CopyCheckedFile(const std::string& from, const std::string& to, const std::string& sha256, std::string& error)
{
    try {
        const UniqueFd source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
        if (!source)
            throw ccException(FileErrorText(from, errno));
        AtomicFile file(to);
        tls::Sha256 hash;
        std::vector<char> block(65536);
        while (const std::size_t n = ReadSome(source.Get(), block.data(), block.size(), from)) {
            const std::string_view piece(block.data(), n);
            hash.Update(piece);
            file.Write(piece);
        }
        // The file changed since its digest was taken: not this version.
        const std::string hex = hash.FinishHex();
        if (hex.empty())
            throw ccException(from + ": " + hash.Failure());
        if (hex != sha256)
            throw ccException(from + ": " + FormatResourceMessage(TextId::NotTheListedFile));
        file.Commit();
    } catch (const ccException& e) {
        error = e.GetReason();
        return false;
    }
    return true;
}

std::string PrepareLoadedPlugin(const std::string& folder, const std::string& sha256, std::string& error)
{
    const std::string copy = folder + LoadedPluginName(sha256);
    ListedContent present;
    // The name alone is not trusted: a copy whose content no longer has this digest is written
    // anew from the plug-in below.
    if (CachedFileSha256(copy, present) && present.sha256 == sha256)
        return copy;
    return CopyCheckedFile(folder + antivirus::kEngineLibraryFile, copy, sha256, error) ? copy : "";
}

// `keep` is compared as a whole path, so it must be built from the same `folder` text, as
// PrepareLoadedPlugin's result is. With an empty `keep`, all the copies go.
void RemoveOtherLoadedPlugins(const std::string& folder, const std::string& keep)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    // Names are gathered first and unlinked after the folder is closed, because POSIX leaves open
    // what readdir returns for entries removed during the walk.
    std::vector<std::string> others;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (IsLoadedPluginName(name) && folder + name != keep)
            others.push_back(name);
    }
    ::closedir(dir);
    for (const std::string& name : others)
        (void)::unlink((folder + name).c_str());
}

} // namespace kavrin::av
