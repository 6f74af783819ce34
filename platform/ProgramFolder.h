// The program folder: where the service keeps its state, queue, logs and
// (by default) its registry file. It is $KAVRIN_HOME when that is set and not
// empty, else the program folder of the layout the running executable
// belongs to (DefaultFolders). The result always ends in "/". Resolved on
// every call, so a test may change $KAVRIN_HOME.
//
// The service makes the program folder its working directory, so a folder
// or file named relative to where it was started must be anchored first:
// AnchorPathVariables turns $KAVRIN_HOME, $KAVRIN_REGISTRY and
// $KAVRIN_RUNDIR into absolute paths against the start directory, once,
// before any thread exists (it changes the environment).
#pragma once

#include <string>
#include <string_view>

namespace kavrin {

std::string ProgramFolder();

void AnchorPathVariables();

// The full path of the running executable; empty when it cannot be found
// (no /proc).
std::string ExecutablePath();

// Where the programs find the service's files when no variable names a
// folder, so that the service, its setup and KavrinAdmin started without
// any environment agree. Both folders end with "/".
struct FolderLayout {
    std::string programFolder;
    std::string runFolder;
};

// The layout of the program at `executable`:
// - installed (<prefix>/share/kavrin/kavrin.service beside the folder of
//   <prefix>/bin or <prefix>/sbin): the folders that unit gives the service
//   (its KAVRIN_HOME and KAVRIN_RUNDIR);
// - a program of the build folder it was compiled for: the folder "run" of
//   that checkout, for both (where "scripts/kavrin.sh run" runs the service);
// - anything else: the executable's own folder, for both.
[[nodiscard]] FolderLayout DefaultFolders(const std::string& executable);

// The value that an Environment= line of a systemd unit gives the variable
// `name`; empty when no line sets it.
[[nodiscard]] std::string UnitEnvironmentValue(std::string_view unitText, std::string_view name);

} // namespace kavrin
