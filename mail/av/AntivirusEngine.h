// The antivirus engine driver: start, scan, unload around the engine
// plug-in of the engine folder (platform/antivirus/EngineInterface.h).
//
// A start loads the plug-in only while the engine files on disk add up to
// the checksum total of "chkavlist.xml" and the plug-in is the one the list
// names (its SHA-256, when the list gives one), and only once that version
// passed its trial start in the probe program (PluginTrial.h), so a damaged
// one never takes the service down. It is loaded from its copy named after
// its content (LoadedPlugin.h): the file the probe tried, and after an
// update the new version, never one loaded before under the same name; the
// version that ran before releases its engine first (a resident one would
// keep it). Before it checks anything, a start makes the engine folder and
// the list agree again when an update was cut off (SwapRecovery.h). Each
// start empties the reports "scanresult.txt" (what was scanned
// and found) and "scanresultn.txt" (the virus names, one a line) in the
// base folder; each scan appends to them. Every failure of a start is kept
// as a reason text (AntivirusStartFailure) for the caller to log; a scan
// without a started engine reports the file clean, and one whose engine
// call failed reports it clean and says so (LastScanFailed).
//
// The state is process-wide, like the plug-in it drives: one start, scan,
// unload or update at a time, on one thread. Loads and unloads of the one
// plug-in stay balanced; no other file is loaded, and the working
// directory is never changed.
//
// This folder is the antivirus as the mail cycle uses it; the plug-in's
// interface is in platform/antivirus/, the libclamav plug-in in avengine/.
#pragma once

#include <string>

class Dialog_with_Logfile_and_Trigger;

namespace kavrin::av {

inline constexpr const char* kScanReportName = "scanresult.txt";
inline constexpr const char* kVirusNamesName = "scanresultn.txt";
// The text of a start that found no signature date.
inline constexpr const char* kUnknownDate = "<unknown>";

// The scanner choices of Enable_Antivirus that scan at all.
inline constexpr int kExternalScanner = 1;
inline constexpr int kBuiltInEngine = 2;

// Stores the engine's version text as Antivirus\AV_Current_Version in the
// registry (written only when it differs from what is stored there: a
// registry write costs a disk flush).
void StoreEngineVersion(const std::string& version);

// "Antivirus engine not started: " and why the last start failed.
[[nodiscard]] std::string EngineNotStartedText();

// The version text a start in this base folder reports, from the file
// list alone: no engine code is loaded (the setup, run as root, asks this).
[[nodiscard]] std::string EngineVersionText(const std::string& baseFolder);

// The folder as an absolute path ending in "/": relative to the working
// directory when it is relative or empty.
[[nodiscard]] std::string AbsoluteFolder(const std::string& folder);

} // namespace kavrin::av

// Starts the engine of base + "AV/" (base: the program folder). Sets the
// version text ("Antivirus v2, signature date <date>\n") and remembers the
// log sink for the update. True when the engine is started, also when it
// already was (nothing else happens then).
bool StartAntivirusEngine(Dialog_with_Logfile_and_Trigger* log, const std::string& baseFolder,
                          std::string& version);
// Scans one file (a full path). True when the engine found a virus.
bool ScanFileWithEngine(const std::string& path);
// Gives the plug-in back. True, also when no engine was started.
bool UnloadAntivirusEngine();

// Why the last start failed ("" after a start that succeeded).
[[nodiscard]] const std::string& AntivirusStartFailure();
// Whether the last scan could not be done by the engine (an error line
// went to the report and the file counted as clean).
[[nodiscard]] bool LastScanFailed();
// The log sink of the last start (may be null).
[[nodiscard]] Dialog_with_Logfile_and_Trigger* AntivirusEngineLog();
