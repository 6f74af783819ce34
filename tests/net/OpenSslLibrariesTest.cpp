// Loading OpenSSL at run time: one load for all layers, released by the
// last one, and nothing held when a library or entry point is missing.
#include "net/tls/CAsyncSslSocketLayer.h"
#include "net/tls/OpenSslLibraries.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

using namespace kavrin::tls;

namespace {

class CountingLoader final : public LibraryLoader {
public:
    std::map<std::string, int> opens;
    int closes = 0;
    std::string missingSymbol;

    void* Open(const char* fileName) override
    {
        ++opens[fileName];
        return SystemLibraryLoader().Open(fileName);
    }
    void* Symbol(void* library, const char* name) override
    {
        return missingSymbol == name ? nullptr : SystemLibraryLoader().Symbol(library, name);
    }
    void Close(void* library) override
    {
        ++closes;
        SystemLibraryLoader().Close(library);
    }
};

class ScopedLoader {
public:
    explicit ScopedLoader(LibraryLoader& loader) { OpenSslLibraries::SetLoader(&loader); }
    ~ScopedLoader() { OpenSslLibraries::SetLoader(nullptr); }
};

} // namespace

TEST(OpenSslLibraries, LoadedOnceAndReleasedByTheLastLayer)
{
    CountingLoader loader;
    ScopedLoader scoped(loader);
    ASSERT_EQ(OpenSslLibraries::HolderCount(), 0);

    auto first = std::make_unique<CAsyncSslSocketLayer>();
    auto second = std::make_unique<CAsyncSslSocketLayer>();
    auto idle = std::make_unique<CAsyncSslSocketLayer>();
    EXPECT_EQ(first->StartSslSession(true), 0);
    EXPECT_TRUE(first->IsEncrypting());
    EXPECT_EQ(second->StartSslSession(true), 0);
    EXPECT_EQ(first->StartSslSession(true), 0); // already running: nothing more
    EXPECT_EQ(OpenSslLibraries::HolderCount(), 2);
    EXPECT_EQ(loader.opens[kLibCryptoFile], 1);
    EXPECT_EQ(loader.opens[kLibSslFile], 1);

    idle.reset(); // never held anything
    first.reset();
    EXPECT_EQ(loader.closes, 0);
    EXPECT_EQ(OpenSslLibraries::HolderCount(), 1);
    second.reset();
    EXPECT_EQ(loader.closes, 2);
    EXPECT_EQ(OpenSslLibraries::HolderCount(), 0);

    // Loaded again for the next layer.
    CAsyncSslSocketLayer again;
    EXPECT_EQ(again.StartSslSession(true), 0);
    EXPECT_EQ(loader.opens[kLibSslFile], 2);
}

TEST(OpenSslLibraries, MissingEntryPointLeavesNothingLoaded)
{
    for (const char* symbol : {"BIO_new_bio_pair", "SSL_get1_peer_certificate", "TLS_client_method"}) {
        SCOPED_TRACE(symbol);
        CountingLoader loader;
        loader.missingSymbol = symbol;
        ScopedLoader scoped(loader);
        CAsyncSslSocketLayer layer;
        EXPECT_EQ(layer.StartSslSession(true), kLibrariesMissing);
        EXPECT_FALSE(layer.IsEncrypting());
        EXPECT_EQ(OpenSslLibraries::HolderCount(), 0);
        EXPECT_NE(OpenSslLibraries::LastFailure().find(symbol), std::string::npos);
        int opened = 0;
        for (const auto& [name, count] : loader.opens)
            opened += count;
        EXPECT_EQ(loader.closes, opened);
    }
}
