// The antivirus engine's plug-in interface: a shared object in the engine
// folder that exports two functions with C linkage, and may export a
// third. The driver loads it by file name and knows nothing else about it;
// any engine that exports these two entry points can be dropped into the
// folder (the libclamav engine is one, the test engine that detects the
// EICAR test file another).
//
// The entry points run on the caller's thread and must not throw.
//
// The antivirus lives in three folders: this one (the plug-in's interface
// and its loading), avengine/ (the libclamav plug-in and the publisher of
// signature updates) and mail/av/ (the driver and what the mail cycle does
// with it: update check, virus pass, alert mail).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kavrin::antivirus {

// The plug-in's file name inside the engine folder.
inline constexpr const char* kEngineLibraryFile = "unamscan.so";

// Size of the result area of a file test: byte 0 is the infected flag, the
// virus name follows from byte 1 on. An engine should end the name with a
// NUL byte; the driver reads at most the bytes up to the end of the area.
inline constexpr std::size_t kFileTestResultSize = 268;

// The largest path (without its NUL) that the driver hands to a file test.
inline constexpr std::size_t kMaxEnginePath = 4094;

extern "C" {

// "GetKernelVersion": called once after each load, with both numbers set
// to 0. The engine prepares itself here (an engine that keeps state does
// its one-time start now) and may report version numbers. 0 when the engine
// is ready to scan; any other value says why it is not.
using GetKernelVersionFn = std::int32_t (*)(std::int32_t* major, std::int32_t* minor);

// "UnaAPIFileTest": scans one file, named by a NUL-terminated path. The
// two numbers are 0 and 1. The engine fills the result area (infected flag
// and name). 0 when the file was scanned; any other value means the scan
// itself failed, whatever the result area says.
using UnaAPIFileTestFn = std::int32_t (*)(const char* path, std::int32_t reserved, std::int32_t mode,
                                          unsigned char* result);

// "ReleaseEngine" (optional): gives back all the engine holds (a compiled
// signature set). An engine that stays resident once loaded keeps that
// after the driver's unload; when a new version of the plug-in takes its
// place, the driver calls this on the version that ran before, before the
// new one starts, so that the versions do not pile up in memory. A later
// GetKernelVersion of the same version starts its engine anew. A plug-in
// without it still loads.
using ReleaseEngineFn = void (*)();
}

inline constexpr const char* kGetKernelVersionName = "GetKernelVersion";
inline constexpr const char* kUnaAPIFileTestName = "UnaAPIFileTest";
inline constexpr const char* kReleaseEngineName = "ReleaseEngine";

} // namespace kavrin::antivirus
