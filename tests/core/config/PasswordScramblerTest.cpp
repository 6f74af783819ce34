// The stored-password scrambler, byte for byte, and the store's choice
// between a scrambled and a plain password.
#include "core/config/PasswordScrambler.h"
#include "core/config/Kavrin_Configuration.h"
#include "tests/core/config/ConfigTestSupport.h"
#include "tests/platform/RegistryTestFolder.h"

#include <gtest/gtest.h>

using kavrin::test::FakeDialerScope;
using kavrin::test::ReadNumber;
using kavrin::test::ReadText;
using kavrin::test::RegistryTestFolder;

namespace {

// Symbol of one alphabet character, counted independently of the code.
int Symbol(char c)
{
    const std::string alphabet = " 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    // The position is the symbol: blank 0, "0" 1, "A" 11, "a" 37, 63 symbols in all. A character
    // outside the alphabet gives -1, which callers have to handle.
    return static_cast<int>(alphabet.find(c));
}

} // namespace

TEST(PasswordScrambler, KnownVectors)
{
    // First letter traced: "g" is 43, the key's "p" 52, together 95; minus 63 leaves 32, which is
    // "V".
    EXPECT_EQ(EncryptV2("geheim", kStoredPasswordKey), "VPVaUM");
    EXPECT_EQ(DecryptV2("VPVaUM", kStoredPasswordKey), "geheim");
    // "A" (11) plus "p" (52) is 63: it shifts onto the blank and is lost.
    EXPECT_EQ(EncryptV2("A", kStoredPasswordKey), " ");
    // A blank stays a blank when decoded, so the "A" above cannot be recovered. The store has to
    // test for such losses.
    EXPECT_EQ(DecryptV2(" ", kStoredPasswordKey), " ");
    for (auto* f : {&EncryptV1, &DecryptV1, &EncryptV2, &DecryptV2})
        EXPECT_EQ(f("", kStoredPasswordKey), "");
}

TEST(PasswordScrambler, VersionTwoShiftsOnlyLettersAndDigits)
{
    const std::string text = "a-b_c.d e";
    const std::string scrambled = EncryptV2(text, kStoredPasswordKey);
    ASSERT_EQ(scrambled.size(), text.size());
    // These positions hold the hyphen, underscore, full stop and blank, which pass through
    // unshifted.
    for (std::size_t i : {1u, 3u, 5u, 7u})
        EXPECT_EQ(scrambled[i], text[i]);
    EXPECT_EQ(DecryptV2(scrambled, kStoredPasswordKey), text);
    EXPECT_EQ(DecryptV2("!-_.", kStoredPasswordKey), "!-_.");
    // A byte above 127 does not come back.
    const std::string umlaut = "M\xc3\xbcller";
    const std::string back = DecryptV2(EncryptV2(umlaut, kStoredPasswordKey), kStoredPasswordKey);
    EXPECT_EQ(back.size(), umlaut.size());
    EXPECT_NE(back, umlaut);
}

TEST(PasswordScrambler, VersionOneUsesSeparateCountersForBothKeys)
{
    // This second key is 33 characters long, so the 120 characters of plain text wrap around it
    // more than three times, independently of the stored key's own length.
    const std::string inner = "Lanterns: go quietly on the road!";
    const std::string key(kStoredPasswordKey);
    const std::string plain(120, '0'); // symbol 1 everywhere
    const std::string scrambled = EncryptV1(plain, key);
    ASSERT_EQ(scrambled.size(), plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i) {
        // The colon and exclamation mark are not in the alphabet; raising their -1 to 0 makes them
        // shift by nothing, as a blank does.
        const int innerSymbol = std::max(0, Symbol(inner[i % inner.size()]));
        // Position 0: 1 for the "0", 22 for "L" and 52 for "p" make 75, and 75 modulo 63 is 12,
        // the symbol of "B".
        const int expected = (1 + innerSymbol + Symbol(key[i % key.size()])) % 63;
        ASSERT_EQ(Symbol(scrambled[i]), expected) << "position " << i;
    }
    EXPECT_EQ(DecryptV1(scrambled, key), plain);
    // Version 1 cannot keep punctuation: it comes back as blanks.
    EXPECT_EQ(DecryptV1(EncryptV1("a!b", key), key), "a b");
}

// A password is stored scrambled with flag 2 if decoding gives it back exactly, else plain with
// flag 0. "A" and the umlaut fail that test; the empty password passes it trivially.
TEST(PasswordScrambler, StoreKeepsScrambledOnlyWhatRoundTrips)
{
    RegistryTestFolder reg;
    FakeDialerScope dialer;
    const struct {
        std::string password;
        std::string stored;
        std::uint32_t flag;
    } cases[] = {
        {"geheim", "VPVaUM", 2},
        {"A", "A", 0},
        {"M\xc3\xbcller", "M\xc3\xbcller", 0},
        {"", "", 2},
    };
    Kavrin_Configuration c;
    for (const auto& cs : cases) {
        auto box = std::make_shared<POP3_IMAP_Properties>();
        box->Password = cs.password;
        c.Mailboxes.push_back(box);
    }
    ASSERT_TRUE(c.SaveToRegistryKey("Kavrin"));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Subkeys count from 1, so mailbox 0 is stored under POP3\1.
        const std::string key = "POP3\\" + std::to_string(i + 1);
        EXPECT_EQ(ReadText("Kavrin", key, "Password"), cases[i].stored) << cases[i].password;
        EXPECT_EQ(ReadNumber("Kavrin", key, "PW_is_encrypted"), cases[i].flag) << cases[i].password;
    }
    Kavrin_Configuration loaded;
    // Loading goes by the flag, so both stored forms must lead back to the password first set.
    loaded.LoadFromRegistryKey("Kavrin");
    ASSERT_EQ(loaded.Mailboxes.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(loaded.Mailboxes[i]->Password, cases[i].password);
}

TEST(PasswordScrambler, StoreReadsVersionOneAndTakesOtherFlagsAsStored)
{
    RegistryTestFolder reg;
    FakeDialerScope dialer;
    // The number of mailboxes is stored apart from their subkeys and must cover the three written
    // below.
    kavrin::test::StoreNumber("Kavrin", "POP3", "nPOP3", 3);
    kavrin::test::StoreText("Kavrin", "POP3\\1", "Password", EncryptV1("secret42", kStoredPasswordKey));
    kavrin::test::StoreNumber("Kavrin", "POP3\\1", "PW_is_encrypted", 1);
    kavrin::test::StoreText("Kavrin", "POP3\\2", "Password", "VPVaUM");
    // Flag 3 names no known version. The text is a valid version 2 result, so a reader that
    // decoded it anyway would return "geheim" and be noticed.
    kavrin::test::StoreNumber("Kavrin", "POP3\\2", "PW_is_encrypted", 3);
    // No flag is written for this mailbox: a missing one also means the text is taken as stored.
    kavrin::test::StoreText("Kavrin", "POP3\\3", "Password", "VPVaUM");
    Kavrin_Configuration c;
    c.LoadFromRegistryKey("Kavrin");
    ASSERT_EQ(c.Mailboxes.size(), 3u);
    EXPECT_EQ(c.Mailboxes[0]->Password, "secret42");
    EXPECT_EQ(c.Mailboxes[1]->Password, "VPVaUM");
    EXPECT_EQ(c.Mailboxes[2]->Password, "VPVaUM");
}
