// Recovery of a cut-off swap of the engine folder, and removal of what a
// cut-off update run leaves behind.
#include "mail/av/SwapRecovery.h"

#include "core/Dialog_with_Logfile_and_Trigger.h"
#include "core/FormatResourceMessage.h"
#include "core/archive/FileIo.h"
#include "core/xml/ccXML_Document.h"
#include "mail/av/EngineFileList.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>

namespace kavrin::av {
namespace {

// The program folders whose leftovers this process removed, and those
// whose swap could not be resolved, said once (a start runs per message).
std::set<std::string> g_leftoversRemoved;
std::set<std::string> g_unresolvedReported;

// The update's own files in the program folder, whose temporary files
// ("<name>.new-...") a cut-off write leaves.
constexpr std::array kUpdateLists{kFileListName, "org.xml", "del.xml", "new.xml"};

bool IsFolder(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsLeftover(const std::string& name, bool engineFolder)
{
    if (engineFolder)
        return IsLoadedPluginName(name) && name.find(".new-") != std::string::npos;
    if (name.starts_with(kDownloadTemporaryPrefix))
        return true;
    for (const char* list : kUpdateLists)
        if (name.starts_with(std::string(list) + ".new-"))
            return true;
    return false;
}

void RemoveLeftovers(const std::string& folder, bool engineFolder)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    const int fd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir))
        if (IsLeftover(entry->d_name, engineFolder))
            (void)::unlinkat(fd, entry->d_name, 0);
    ::closedir(dir);
}

// Whether base + folder holds the set the list describes: it adds up to
// the list's total, and every file the list binds by SHA-256 and size
// has that content.
bool HoldsListedSet(const std::string& base, const std::string& folder, const ccXML_Element& list)
{
    std::uint32_t total = 0;
    ccXML_Element walked(kEngineFolderName);
    AddFolderToXmlTree(base, folder, walked, total);
    if (total != RecordedTotal(list))
        return false;
    bool holds = true;
    WalkFileList(list, [&](const FileListEntry& entry) {
        if (!holds || !entry.IsFile())
            return holds;
        if (const auto listed = ListedContentOf(list, entry.Path())) {
            ListedContent content;
            const std::string path = base + folder + entry.Path().substr(std::strlen(kEngineFolderName));
            holds = CachedFileSha256(path, content) && content.sha256 == listed->sha256 && content.size == listed->size;
        }
        return holds;
    });
    return holds;
}

void Log(Dialog_with_Logfile_and_Trigger* log, const std::string& text)
{
    if (log)
        log->WriteLogLine(text);
}

// Removes a folder that holds no set the list describes; false, logged,
// when that fails.
bool RemoveFolder(const std::string& path, Dialog_with_Logfile_and_Trigger* log)
{
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    if (ec)
        Log(log, FileErrorText(path, ec.value()));
    return !ec;
}

bool Rename(const std::string& from, const std::string& to, Dialog_with_Logfile_and_Trigger* log)
{
    if (::rename(from.c_str(), to.c_str()) == 0)
        return true;
    Log(log, FileErrorText(from, errno));
    return false;
}

} // namespace

void RecoverInterruptedSwap(const std::string& base, Dialog_with_Logfile_and_Trigger* log)
{
    const std::string engineName = kEngineFolderName;
    const std::array<std::string, 3> names{engineName, engineName + kStageSuffix, engineName + kAsideSuffix};
    if (g_leftoversRemoved.insert(base).second) {
        RemoveLeftovers(base, false);
        RemoveLeftovers(base + engineName + "/", true);
    }
    if (!IsFolder(base + names[1]) && !IsFolder(base + names[2]))
        return;

    // Without a list the installed set is the empty one; a list that is
    // there and cannot be read proves nothing.
    const std::string listPath = base + kFileListName;
    ccXML_Document list(kListRoot);
    const auto unresolved = [&] {
        if (g_unresolvedReported.insert(base).second)
            Log(log, FormatResourceMessage(TextId::AvSwapUnresolved, listPath));
    };
    if (::access(listPath.c_str(), F_OK) == 0 && !list.Load(listPath)) {
        unresolved();
        return;
    }
    // A missing engine folder holds the empty set.
    const auto holds = [&](std::size_t i) {
        return (i == 0 || IsFolder(base + names[i])) && HoldsListedSet(base, names[i], list);
    };
    std::size_t holder = 0;
    while (holder < names.size() && !holds(holder))
        ++holder;
    if (holder == names.size()) {
        unresolved();
        return;
    }
    g_unresolvedReported.erase(base);
    const std::string engine = base + names[0];
    if (holder == 0) {
        if (RemoveFolder(base + names[1], log) && RemoveFolder(base + names[2], log))
            Log(log, FormatResourceMessage(TextId::AvSwapLeftoversRemoved, engine, listPath));
        return;
    }
    // The listed set moves back into the engine folder; the other set goes
    // under the name the holder leaves, and then away. Cut off anywhere,
    // the listed set is whole under one of the names.
    const std::string from = base + names[holder];
    const std::string other = base + names[holder == 1 ? 2 : 1];
    if (!RemoveFolder(other, log) || (IsFolder(engine) && !Rename(engine, other, log)) || !Rename(from, engine, log))
        return;
    (void)RemoveFolder(other, log);
    Log(log, FormatResourceMessage(TextId::AvSwapUndone, engine, from, listPath));
}

} // namespace kavrin::av
