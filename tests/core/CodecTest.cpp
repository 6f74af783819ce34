// Base64, CRC-32, the transfer decoders and the reply-word helpers.
#include "core/codec/Base64.h"
#include "core/codec/Crc32.h"
#include "core/codec/TextWords.h"
#include "core/codec/TransferDecoding.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <random>
#include <unistd.h>

namespace {

std::string AsText(const std::vector<std::uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

std::string Repeat(std::size_t n)
{
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        s += static_cast<char>('a' + i % 26);
    return s;
}

// The last case reaches the two symbols that are neither letter nor digit: 00 FF FE splits into
// the six-bit values 0, 15, 63 and 62, which are "A", "P", "/" and "+".
TEST(Base64, EncodesRfcVectorsAndPadding)
{
    const struct {
        std::string in, out;
    } cases[] = {
        {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
        {std::string("\x00\xFF\xFE", 3), "AP/+"},
    };
    const CBase64Coding coder;
    for (const auto& c : cases)
        EXPECT_EQ(coder.Encode(c.in), c.out) << c.in;
}

TEST(Base64, BreaksLinesAfterSeventyTwoCharactersOfCompleteGroups)
{
    const CBase64Coding coder;
    const std::string one = coder.Encode(Repeat(54));
    // 54 bytes make 18 groups, or 72 characters, and the line break follows even though no more
    // data comes.
    ASSERT_EQ(one.size(), 74u);
    EXPECT_EQ(one.substr(72), "\r\n");

    const std::string two = coder.Encode(Repeat(108));
    ASSERT_EQ(two.size(), 148u);
    EXPECT_EQ(two.substr(72, 2), "\r\n");
    EXPECT_EQ(two.substr(146), "\r\n");

    const std::string partial = coder.Encode(Repeat(55));
    // The 55th byte adds a padded group of four after the 74 characters of the full line, and no
    // line break follows it.
    ASSERT_EQ(partial.size(), 78u);
    EXPECT_EQ(partial.substr(72, 2), "\r\n");
    EXPECT_EQ(partial.substr(76), "==");
}

TEST(Base64, DecodeTakesBackEncodedLinesAndRefusesMalformedText)
{
    // 203 bytes give three full lines and a last group with padding, so the decoder has to skip
    // line breaks and handle a short end in one pass.
    const std::string data = Repeat(200) + std::string("\x00\x80\xFF", 3);
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(DecodeBase64(CBase64Coding().Encode(data), bytes));
    EXPECT_EQ(AsText(bytes), data);

    // Blanks, tabs and line ends may stand anywhere between the characters. The vector still holds
    // the previous result here, so this also shows that decoding replaces its content.
    ASSERT_TRUE(DecodeBase64(" Zm9v\tYmE=\r\n", bytes));
    EXPECT_EQ(AsText(bytes), "fooba");
    ASSERT_TRUE(DecodeBase64("", bytes));
    EXPECT_TRUE(bytes.empty());

    const char* bad[] = {
        "Zm9v*mFy",  // character outside the alphabet
        "Zm9vY",     // five characters
        "Zg=",       // length not a multiple of four
        "Zg==Zm9v",  // padding in the middle leaves a group without data
        "Zm9v====",  // more padding than data
        "Z===",      // a group of one index carries no byte
    };
    for (const char* text : bad)
        EXPECT_FALSE(DecodeBase64(text, bytes)) << text;
}

TEST(Base64, DecoderFedInPiecesMatchesWholeDecode)
{
    // The fixed seed gives the same bytes on every run.
    std::mt19937 rng(7);
    std::string data(5000, '\0');
    for (char& c : data)
        c = static_cast<char>(rng());
    // 4999 is one more than a multiple of three, so the text ends in "==" and the padding also
    // passes through the piecewise decoder.
    const std::string text = CBase64Coding().Encode(data.substr(0, 4999));

    kavrin::Base64Decoder decoder;
    std::vector<std::uint8_t> out;
    // Seven is not a multiple of four, so groups are split between calls and the decoder must
    // carry the rest over.
    for (std::size_t i = 0; i < text.size(); i += 7)
        ASSERT_TRUE(decoder.Feed(std::string_view(text).substr(i, 7), out));
    ASSERT_TRUE(decoder.Finish(out));
    EXPECT_EQ(AsText(out), data.substr(0, 4999));
}

TEST(Crc32, StandardCheckValues)
{
    // Starts at a value that is not expected, so the check proves that the call wrote it. The
    // return value is the error code; the checksum comes back through the parameter.
    std::uint32_t crc = 1;
    EXPECT_EQ(CCrc32Static::ComputeStringCrc("123456789", crc), 0u);
    EXPECT_EQ(crc, 0xCBF43926u);
    CCrc32Static::ComputeStringCrc("", crc);
    EXPECT_EQ(crc, 0u);
    // The text ends at its first NUL.
    CCrc32Static::ComputeStringCrc(std::string_view("123456789\0xyz", 13), crc);
    EXPECT_EQ(crc, 0xCBF43926u);
}

TEST(Crc32, FileCrcAcrossBlocksAndErrors)
{
    kavrin::test::TempFolder tmp;
    const std::string empty = tmp / "empty.bin";
    std::ofstream(empty).close();
    std::uint32_t crc = 1;
    EXPECT_EQ(CCrc32Static::ComputeFileCrc(empty, crc), 0u);
    EXPECT_EQ(crc, 0u);

    // One byte more than a block: the CRC runs on across the block border.
    std::string content(40961, '\0');
    // 31 is odd, so the pattern runs through all 256 byte values before it repeats.
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 31 + 7);
    const std::string big = tmp / "big.bin";
    // The temporary stream is closed at the end of this statement, so the content is on file
    // before the checksum is computed.
    std::ofstream(big, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
    std::uint32_t expected = 0;
    // Crc32Update returns the running value; the complement turns it into the final checksum. Here
    // the whole content goes through one call, as the reference for the blockwise file read.
    expected = ~kavrin::Crc32Update(kavrin::kCrc32Start,
                                    std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()));
    EXPECT_EQ(CCrc32Static::ComputeFileCrc(big, crc), 0u);
    EXPECT_EQ(crc, expected);

    crc = 1;
    EXPECT_EQ(CCrc32Static::ComputeFileCrc(tmp / "missing.bin", crc), kavrin::kErrorFileNotFound);
    // On failure the checksum is set to 0, so only the return value tells an error from an empty
    // file.
    EXPECT_EQ(crc, 0u);
    crc = 1;
    EXPECT_EQ(CCrc32Static::ComputeFileCrc(tmp.path().string(), crc), kavrin::kErrorAccessDenied);
    EXPECT_EQ(crc, 0u);
}

TEST(Crc32, ReadFailureAfterOpenIsAnErrorNotAPartialCrc)
{
    // This file opens, but reading at offset 0 (an unmapped address) fails with EIO.
    const int probe = ::open("/proc/self/mem", O_RDONLY);
    // Where the system refuses the open, the read failure cannot be provoked, so the test is
    // skipped instead of failing.
    if (probe < 0)
        GTEST_SKIP() << "/proc/self/mem cannot be opened here";
    ::close(probe);
    std::uint32_t crc = 1;
    EXPECT_EQ(CCrc32Static::ComputeFileCrc("/proc/self/mem", crc), kavrin::kErrorReadFault);
    EXPECT_EQ(crc, 0u);
}

TEST(Crc32, QueryFileSize)
{
    kavrin::test::TempFolder tmp;
    const std::string path = tmp / "ten.bin";
    std::ofstream(path) << "0123456789";
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    std::uint64_t size = 0;
    EXPECT_TRUE(CCrc32Static::QueryFileSize(fd, size));
    EXPECT_EQ(size, 10u);
    ::close(fd);
    // The size still holds 10 from the call before, so the next check shows that a failed query
    // resets it.
    EXPECT_FALSE(CCrc32Static::QueryFileSize(-1, size));
    EXPECT_EQ(size, 0u);
}

// In "=4G!" the "G" is used up as the second digit although it adds nothing, leaving byte 4 and
// then "!". In "=GG" no digit is valid and the value stays 0.
TEST(TransferDecoding, QuotedPrintable)
{
    const struct {
        std::string in, out;
    } cases[] = {
        {"caf=E9", "caf\xE9"},
        {"caf=e9", "caf\xE9"},
        {"ab=\r\ncd", "abcd"},
        {"x=4", "x4"},              // "=" too near the end is dropped
        {"=4G!", std::string("\x04!", 2)}, // a non-hex character ends the number
        {"=GG", std::string("\0", 1)},
        {"plain text", "plain text"},
    };
    for (const auto& c : cases) {
        // The byte already present must survive, because the decoder adds to the vector.
        std::vector<std::uint8_t> bytes{'>'};
        EXPECT_TRUE(DecodeQuotedPrintable(c.in, bytes));
        EXPECT_EQ(AsText(bytes), ">" + c.out) << c.in; // appended
    }
}

TEST(TransferDecoding, Uuencode)
{
    std::vector<std::uint8_t> bytes;
    // "#" is 35, less 32 gives a length of 3 bytes, and the four characters "0V%T" carry them as
    // "Cat".
    EXPECT_TRUE(DecodeUuencode("begin 644 cat.txt\n#0V%T\n`\nend\n", bytes));
    EXPECT_EQ(AsText(bytes), "Cat");

    bytes.clear();
    // Two lines; the second announces more bytes than it carries and is skipped;
    // text after the last line feed is not decoded.
    EXPECT_TRUE(DecodeUuencode("  #0V%T  \r\n,0V%T\n#0V%T", bytes));
    EXPECT_EQ(AsText(bytes), "Cat");
}

// Only spaces separate words: in "a\tb c" the tab belongs to the first word, so the second is "c".
TEST(TextWords, SecondWordAndQuotes)
{
    const struct {
        std::string in, out;
    } words[] = {
        {"+OK 3 1200", "3"}, {"+OK", ""}, {"  a1 OK", "OK"}, {"", ""},
        {"   ", ""},         {"a  b", "b"}, {"a\tb c", "c"},
    };
    for (const auto& w : words)
        EXPECT_EQ(GetSecondWord(w.in), w.out) << w.in;

    // Surrounding white space goes first, then a pair of quotes. An opening quote without a
    // closing one stays, but a quote standing alone gives an empty text.
    const struct {
        std::string in, out;
    } quotes[] = {
        {" \"word\" ", "word"}, {"\"", ""}, {"\"\"", ""}, {"\"open", "\"open"}, {"\t plain \r\n", "plain"},
    };
    for (const auto& q : quotes)
        EXPECT_EQ(StripQuotes(q.in), q.out) << q.in;
}

} // namespace
