// SwapRecovery: makes the engine folder and the installed file list agree
// again after an update was cut off (a crash, a kill, a power cut) while
// it put a new set in place. The update assembles the new set in
// "AV.stage", exchanges it with "AV" (or, where the file system cannot
// exchange names, moves "AV" aside to "AV.old" first), then writes
// "chkavlist.xml", then removes the old set. So at any moment the set the
// installed list describes is whole in one of "AV", "AV.stage" and
// "AV.old". Recovery finds it, by the list's SHA-256 of every file and its
// checksum total, and puts it in "AV": the swap is finished when the list
// was already written, and undone when not. Every step of the recovery
// leaves that set whole under one of the three names, so a recovery cut
// off in turn is completed by the next one.
//
// It also removes, once per process and folder, what a cut-off run leaves
// behind: the download's "avupdate.tmp.*" and the temporary files
// ("*.new-*") of the update's lists and of the driver's plug-in copies.
#pragma once

#include <string>

class Dialog_with_Logfile_and_Trigger;

namespace kavrin::av {

// Beside the engine folder: the next set while it is assembled (and the
// old one after an exchange, until it is removed), the old set while a
// file system without an exchange of names moves the new one in, and the
// files fetched for a set, kept by their SHA-256 across runs.
inline constexpr const char* kStageSuffix = ".stage";
inline constexpr const char* kAsideSuffix = ".old";
inline constexpr const char* kFetchedSuffix = ".fetched";
// The prefix of the download's temporary files in the program folder.
inline constexpr const char* kDownloadTemporaryPrefix = "avupdate.tmp.";

// Runs before each start of the engine and each update, with base the
// program folder (ending in "/"). Cheap when there is nothing to do: two
// names looked up. Logs what it did, and when no folder holds the listed
// set.
void RecoverInterruptedSwap(const std::string& base, Dialog_with_Logfile_and_Trigger* log);

} // namespace kavrin::av
