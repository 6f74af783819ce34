// The stored-password scrambler: a keyed additive substitution over the
// 63 symbols blank, 0-9, A-Z, a-z, one symbol per character, so the result
// is as long as the input. Version 1 is still read, version 2 is written.
// Version 2 passes every byte outside the alphabet through unchanged; a byte
// of 128 or above, or a letter or digit that shifts onto the blank, does not
// survive a round trip, which is why the store checks the round trip before
// it keeps a password scrambled. No operation fails; a key must not be empty.
#pragma once

#include <string>
#include <string_view>

// The key with which the registry store scrambles account passwords.
inline constexpr std::string_view kStoredPasswordKey =
    "plowmarketsundrifejaskolemvirtuboganecrestfulindoqaz";

std::string EncryptV1(std::string_view text, std::string_view key);
std::string DecryptV1(std::string_view text, std::string_view key);
std::string EncryptV2(std::string_view text, std::string_view key);
std::string DecryptV2(std::string_view text, std::string_view key);
