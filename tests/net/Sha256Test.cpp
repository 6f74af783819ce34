// SHA-256 through OpenSSL: the standard vectors whole, in pieces and from a
// file, and no digest at all (never a wrong one) when libcrypto is missing.
#include "net/tls/Sha256.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

using namespace kavrin::tls;

namespace {

TEST(Sha256, StandardVectorsWholeInPiecesAndFromAFile)
{
    const struct {
        std::string text;
        const char* digest;
    } vectors[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // 56 bytes: the length no longer fits the block that ends the text.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    kavrin::test::TempFolder tmp;
    for (const auto& v : vectors) {
        SCOPED_TRACE(v.text.size());
        EXPECT_EQ(Sha256Hex(v.text), v.digest);
        EXPECT_TRUE(IsSha256Hex(v.digest));
        // Pieces of sizes that cross the 64-byte blocks at every offset.
        Sha256 pieces;
        for (std::size_t at = 0, size = 1; at < v.text.size(); at += size, size = size % 97 + 1)
            pieces.Update(std::string_view(v.text).substr(at, size));
        EXPECT_EQ(pieces.FinishHex(), v.digest);
        EXPECT_EQ(pieces.Failure(), "");
        const std::string file = tmp / "data.bin";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << v.text;
        std::string hex;
        std::uint64_t size = 1;
        EXPECT_TRUE(Sha256OfFile(file, hex, size));
        EXPECT_EQ(hex, v.digest);
        EXPECT_EQ(size, v.text.size());
    }
    std::string hex = "x";
    std::uint64_t size = 1;
    EXPECT_FALSE(Sha256OfFile(tmp / "missing.bin", hex, size));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(hex, "");
    for (const char* bad : {"", "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855",
                            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b85",
                            "g3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"})
        EXPECT_FALSE(IsSha256Hex(bad)) << bad;
}

TEST(Sha256, HoldsTheLibrariesWhileItHashes)
{
    ASSERT_EQ(OpenSslLibraries::HolderCount(), 0);
    {
        Sha256 hash;
        EXPECT_EQ(OpenSslLibraries::HolderCount(), 1);
        hash.Update("abc");
    }
    EXPECT_EQ(OpenSslLibraries::HolderCount(), 0);
}

// Stands in for the system loader while it lives; libcrypto cannot be opened.
class NoCryptoLoader final : public LibraryLoader {
public:
    NoCryptoLoader() { OpenSslLibraries::SetLoader(this); }
    ~NoCryptoLoader() override { OpenSslLibraries::SetLoader(nullptr); }
    NoCryptoLoader(const NoCryptoLoader&) = delete;
    NoCryptoLoader& operator=(const NoCryptoLoader&) = delete;

    void* Open(const char* fileName) override
    {
        return std::string_view(fileName) == kLibCryptoFile ? nullptr : SystemLibraryLoader().Open(fileName);
    }
    void* Symbol(void* library, const char* name) override { return SystemLibraryLoader().Symbol(library, name); }
    void Close(void* library) override { SystemLibraryLoader().Close(library); }
};

TEST(Sha256, WithoutLibcryptoThereIsNoDigestAndTheReasonIsGiven)
{
    const NoCryptoLoader loader;
    kavrin::test::TempFolder tmp;
    const std::string file = tmp / "engine.dat";
    std::ofstream(file, std::ios::binary) << "abc";

    Sha256 hash;
    hash.Update("abc");
    EXPECT_EQ(hash.FinishHex(), "");
    EXPECT_NE(hash.Failure().find(kLibCryptoFile), std::string::npos) << hash.Failure();
    EXPECT_EQ(Sha256Hex("abc"), "");
    std::string hex = "x";
    std::uint64_t size = 1;
    EXPECT_FALSE(Sha256OfFile(file, hex, size));
    EXPECT_EQ(errno, ELIBACC);
    EXPECT_EQ(hex, "");
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(OpenSslLibraries::HolderCount(), 0);
}

} // namespace
