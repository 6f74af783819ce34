// The settings whose load default would delete, discard or redirect mail,
// and the choice a stored value of one of them gives when it cannot be read
// at all (a text that is no number, an empty value, eight bytes of binary).
// A missing value still takes its load default: only a value someone wrote
// and we cannot understand must not decide that mail goes away.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kavrin::config {

// The choice that keeps the mail, by registry value name (the names are
// unique across the store's sections); nothing for every other setting.
[[nodiscard]] std::optional<std::uint32_t> SafeChoiceWhenUnreadable(std::string_view valueName);

} // namespace kavrin::config
