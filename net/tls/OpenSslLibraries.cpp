/*
 * Keeps one process-wide state: a holder count, two library handles and the table of looked-up
 * entry points. Acquire either raises the count or, for the first holder, opens libcrypto, fills
 * its part of the table, does the same for libssl and initialises OpenSSL; the handles and the
 * count are stored only after all of that worked. Release lowers the count and, at zero, closes
 * both libraries and empties the table. These steps run under SslGlobalLock(), and a caller may
 * use Api() only between its Acquire and its Release.
 */
#include "net/tls/OpenSslLibraries.h"
#include "core/FormatResourceMessage.h"

#include <dlfcn.h>

namespace kavrin::tls {
namespace {

class DlLoader final : public LibraryLoader {
public:
    // RTLD_NOW resolves the library's own references here, so an unusable one shows as null from
    // Open instead of failing at a later call; RTLD_LOCAL keeps its symbols out of the global
    // scope, so they are reached through the handle.
    void* Open(const char* fileName) override { return dlopen(fileName, RTLD_NOW | RTLD_LOCAL); }
    void* Symbol(void* library, const char* name) override { return dlsym(library, name); }
    void Close(void* library) override { dlclose(library); }
};

struct LibraryState {
    LibraryLoader* loader = nullptr; // null: the system loader
    void* libCrypto = nullptr;
    void* libSsl = nullptr;
    int holders = 0;
    OpenSslApi api;
    std::string lastFailure;
};

LibraryState& State()
{
    static LibraryState state;
    return state;
}

LibraryLoader& Loader(const LibraryState& s) { return s.loader ? *s.loader : SystemLibraryLoader(); }

// Looks every entry point of one library up; false names the first missing.
template <typename Entries>
bool LookUp(LibraryLoader& loader, void* library, const char* fileName, Entries entries, std::string& failure)
{
    bool complete = true;
    entries([&](const char* name, void*& slot) {
        // The list cannot be left early, so the entries after the first missing one are skipped
        // here and failure keeps that first name.
        if (!complete)
            return;
        slot = loader.Symbol(library, name);
        if (!slot) {
            failure = FormatResourceMessage(TextId::EntryPointMissingIn, name, fileName);
            complete = false;
        }
    });
    return complete;
}

// Stores a looked-up address in a typed function pointer.
template <typename Fn>
void*& AsSlot(Fn& fn)
{
    // The loader gives a void*, which is written straight into the function pointer's own storage;
    // that needs both to have the same size.
    static_assert(sizeof(Fn) == sizeof(void*));
    return reinterpret_cast<void*&>(fn);
}

} // namespace

LibraryLoader& SystemLibraryLoader()
{
    static DlLoader loader;
    return loader;
}

std::recursive_mutex& SslGlobalLock()
{
    static std::recursive_mutex lock;
    return lock;
}

int OpenSslLibraries::Acquire()
{
    std::lock_guard guard(SslGlobalLock());
    LibraryState& s = State();
    if (s.holders > 0) {
        ++s.holders;
        return kLibrariesLoaded;
    }
    LibraryLoader& loader = Loader(s);
    s.api = OpenSslApi{};

    void* crypto = loader.Open(kLibCryptoFile);
    if (!crypto) {
        s.lastFailure = FormatResourceMessage(TextId::LibraryNotLoaded, kLibCryptoFile);
        return kLibrariesMissing;
    }
    // Each entry becomes a call such as visit("BIO_read", AsSlot(s.api.BIO_read)), so one list
    // supplies both the lookup name and the member it fills.
    const bool cryptoComplete = LookUp(loader, crypto, kLibCryptoFile, [&](auto&& visit) {
#define KAVRIN_VISIT(symbol) visit(#symbol, AsSlot(s.api.symbol));
        KAVRIN_LIBCRYPTO_ENTRIES(KAVRIN_VISIT)
#undef KAVRIN_VISIT
    }, s.lastFailure);
    if (!cryptoComplete) {
        loader.Close(crypto);
        s.api = OpenSslApi{};
        return kLibrariesMissing;
    }

    void* ssl = loader.Open(kLibSslFile);
    if (!ssl) {
        loader.Close(crypto);
        s.api = OpenSslApi{};
        s.lastFailure = FormatResourceMessage(TextId::LibraryNotLoaded, kLibSslFile);
        return kLibrariesMissing;
    }
    const bool sslComplete = LookUp(loader, ssl, kLibSslFile, [&](auto&& visit) {
#define KAVRIN_VISIT(symbol) visit(#symbol, AsSlot(s.api.symbol));
        KAVRIN_LIBSSL_ENTRIES(KAVRIN_VISIT)
#undef KAVRIN_VISIT
    }, s.lastFailure);
    if (!sslComplete) {
        loader.Close(ssl);
        loader.Close(crypto);
        s.api = OpenSslApi{};
        return kLibrariesMissing;
    }

    // The 1.0 pair "load error strings, then library init" is one call now.
    s.api.OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    if (s.api.OPENSSL_init_ssl(0, nullptr) == 0) {
        loader.Close(ssl);
        loader.Close(crypto);
        s.api = OpenSslApi{};
        s.lastFailure = FormatResourceMessage(TextId::OpenSslInitFailed);
        return kLibrariesInitFailed;
    }
    s.libCrypto = crypto;
    s.libSsl = ssl;
    s.holders = 1;
    s.lastFailure.clear();
    return kLibrariesLoaded;
}

void OpenSslLibraries::Release()
{
    std::lock_guard guard(SslGlobalLock());
    LibraryState& s = State();
    if (s.holders <= 0)
        return;
    // With two holders the count goes 2, 1, 0: the first Release returns here and the second goes
    // on to close.
    if (--s.holders > 0)
        return;
    // The handles must go back to the loader that opened them, so the loader may not change while
    // they are held. libssl depends on libcrypto and is therefore closed first.
    LibraryLoader& loader = Loader(s);
    loader.Close(s.libSsl);
    loader.Close(s.libCrypto);
    s.libSsl = s.libCrypto = nullptr;
    s.api = OpenSslApi{};
}

const OpenSslApi& OpenSslLibraries::Api()
{
    return State().api;
}

int OpenSslLibraries::HolderCount()
{
    std::lock_guard guard(SslGlobalLock());
    return State().holders;
}

std::string OpenSslLibraries::LastFailure()
{
    std::lock_guard guard(SslGlobalLock());
    return State().lastFailure;
}

void OpenSslLibraries::SetLoader(LibraryLoader* loader)
{
    std::lock_guard guard(SslGlobalLock());
    State().loader = loader;
}

} // namespace kavrin::tls
