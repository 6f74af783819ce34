/*
 * Settles which folders hold the service's files by trying sources in a fixed order: the
 * environment, a unit installed beside the executable, the build folder, then the executable's own
 * folder. ProgramFolder hands the path from ExecutablePath to DefaultFolders, which picks its
 * values out of the unit's text with UnitEnvironmentValue. Nothing is cached, so a changed
 * variable or unit file shows at the next call. AnchorPathVariables resolves against the current
 * directory, so it has to run before the process changes that.
 */
#include "platform/ProgramFolder.h"

#include "platform/BuildFolders.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace kavrin {

namespace {

// An empty folder becomes "./" rather than "/", so a file name appended to the result stays
// relative instead of landing in the root. "/srv" gives "/srv/", and "/" stays as it is.
std::string WithSlash(std::string folder)
{
    if (folder.empty())
        folder = ".";
    if (folder.back() != '/')
        folder += '/';
    return folder;
}

std::string_view TrimmedLeft(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    return text;
}

// The unit of an installed copy; empty when there is none. A unit is a few
// kilobytes: more is not read.
std::string InstalledUnit(const std::filesystem::path& executable)
{
    constexpr std::size_t kMaxUnit = 1u << 16;
    // Two steps up from the executable: "/usr/bin/prog" leads to
    // "/usr/share/kavrin/kavrin.service".
    std::ifstream in(executable.parent_path().parent_path() / "share/kavrin/kavrin.service", std::ios::binary);
    if (!in)
        return {};
    std::string text(kMaxUnit, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer ends the read in a failed state, but gcount still holds the
    // bytes that arrived. An empty file therefore counts as no unit.
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

// Compares whole path components by their text alone and does not resolve symbolic links. Against
// "/b", the file "/b/x" gives "x" and is inside, while "/bc/x" gives "../bc/x" and is not. The
// relative path is empty when one path is absolute and the other is not.
bool IsInside(const std::filesystem::path& file, const std::filesystem::path& folder)
{
    const auto relative = file.lexically_normal().lexically_relative(folder.lexically_normal());
    return !relative.empty() && *relative.begin() != "..";
}

} // namespace

std::string ProgramFolder()
{
    if (const char* home = std::getenv("KAVRIN_HOME"); home && *home)
        return WithSlash(home);
    const std::string exe = ExecutablePath();
    if (!exe.empty())
        return DefaultFolders(exe).programFolder;
    // Without /proc (a chroot, say) the working directory is the best guess.
    std::error_code ec;
    return WithSlash(std::filesystem::current_path(ec).string());
}

FolderLayout DefaultFolders(const std::string& executable)
{
    const std::filesystem::path exe(executable);
    const std::string own = WithSlash(exe.parent_path().string());
    // The unit is asked before the build folder, so it decides when both would match. A unit
    // without a run folder puts the run files in the program folder.
    if (const std::string unit = InstalledUnit(exe); !unit.empty()) {
        const std::string home = UnitEnvironmentValue(unit, "KAVRIN_HOME");
        const std::string run = UnitEnvironmentValue(unit, "KAVRIN_RUNDIR");
        const std::string programFolder = home.empty() ? own : WithSlash(home);
        return {programFolder, run.empty() ? programFolder : WithSlash(run)};
    }
    if (IsInside(exe, build::kBuildFolder)) {
        const std::string checkout = WithSlash((std::filesystem::path(build::kSourceFolder) / "run").string());
        return {checkout, checkout};
    }
    return {own, own};
}

std::string UnitEnvironmentValue(std::string_view unitText, std::string_view name)
{
    constexpr std::string_view kEnvironment = "Environment=";
    while (!unitText.empty()) {
        const std::size_t end = unitText.find('\n');
        std::string_view line = TrimmedLeft(unitText.substr(0, end));
        // The last line may lack a newline. Without the separate case, npos + 1 would wrap to 0,
        // nothing would be removed and the loop would never end.
        unitText.remove_prefix(end == std::string_view::npos ? unitText.size() : end + 1);
        if (line.substr(0, kEnvironment.size()) != kEnvironment)
            continue;
        line.remove_prefix(kEnvironment.size());
        // One or more assignments, each a word of its own, maybe quoted.
        while (!line.empty()) {
            line = TrimmedLeft(line);
            if (!line.empty() && line.front() == '"')
                line.remove_prefix(1);
            const std::size_t wordEnd = line.find_first_of("\" \t\r");
            const std::string_view word = line.substr(0, wordEnd);
            // The size test keeps the index in range, and the "=" test keeps KAVRIN_HOME from
            // matching a longer name such as KAVRIN_HOMES.
            if (word.size() > name.size() && word.substr(0, name.size()) == name && word[name.size()] == '=')
                return std::string(word.substr(name.size() + 1));
            if (wordEnd == std::string_view::npos)
                break;
            line.remove_prefix(wordEnd + 1);
        }
    }
    return {};
}

void AnchorPathVariables()
{
    for (const char* name : {"KAVRIN_HOME", "KAVRIN_REGISTRY", "KAVRIN_RUNDIR"}) {
        const char* value = std::getenv(name);
        // Unset, empty and absolute values stay untouched, so a second call changes nothing.
        if (!value || !*value || *value == '/')
            continue;
        std::error_code ec;
        const auto absolute = std::filesystem::absolute(value, ec);
        if (!ec)
            ::setenv(name, absolute.c_str(), 1);
    }
}

std::string ExecutablePath()
{
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.string();
}

} // namespace kavrin
