// OpenSslLibraries: the process's one copy of libcrypto.so.3 and libssl.so.3,
// opened by file name on first use and held by reference count. Acquire
// opens both libraries and looks up every entry point of OpenSslApi; a
// missing library or entry point leaves nothing loaded and says which one was
// missing. Release closes both when the last holder lets go. How a library
// is opened is a LibraryLoader, which tests replace to make a library or an
// entry point disappear and to count opens and closes.
// Thread-safe: all state is guarded by SslGlobalLock().
#pragma once

#include "net/tls/OpenSslApi.h"

#include <mutex>
#include <string>

namespace kavrin::tls {

inline constexpr const char* kLibCryptoFile = "libcrypto.so.3";
inline constexpr const char* kLibSslFile = "libssl.so.3";

// Results of Acquire, as the TLS layer reports them.
inline constexpr int kLibrariesLoaded = 0;
inline constexpr int kLibrariesMissing = 2;
inline constexpr int kLibrariesInitFailed = 4;

class LibraryLoader {
public:
    virtual ~LibraryLoader() = default;
    // Null when the library cannot be opened.
    virtual void* Open(const char* fileName) = 0;
    // Null when the library has no such entry point.
    virtual void* Symbol(void* library, const char* name) = 0;
    virtual void Close(void* library) = 0;
};

// dlopen/dlsym/dlclose.
LibraryLoader& SystemLibraryLoader();

// The lock that guards the libraries, the shared contexts and the list of
// layers the OpenSSL callbacks search. Recursive: a layer that holds it may
// release its session.
std::recursive_mutex& SslGlobalLock();

class OpenSslLibraries {
public:
    // Opens the libraries unless another holder already did, and counts one
    // more holder. Returns kLibrariesLoaded, kLibrariesMissing or
    // kLibrariesInitFailed; on failure nothing is held and LastFailure()
    // names what went wrong.
    [[nodiscard]] static int Acquire();
    // One holder less; the last one closes both libraries.
    static void Release();
    // The entry points; only valid while the caller holds the libraries.
    static const OpenSslApi& Api();
    static int HolderCount();
    static std::string LastFailure();

    // Tests only: the loader used by the next Acquire that opens the
    // libraries (null restores the system loader). Not while they are held.
    static void SetLoader(LibraryLoader* loader);
};

// Holds the libraries for as long as it lives (one operation, one hash).
class HeldLibraries {
public:
    HeldLibraries() : m_result(OpenSslLibraries::Acquire()) {}
    ~HeldLibraries()
    {
        if (m_result == kLibrariesLoaded)
            OpenSslLibraries::Release();
    }
    HeldLibraries(const HeldLibraries&) = delete;
    HeldLibraries& operator=(const HeldLibraries&) = delete;
    [[nodiscard]] bool Held() const { return m_result == kLibrariesLoaded; }

private:
    int m_result;
};

} // namespace kavrin::tls
