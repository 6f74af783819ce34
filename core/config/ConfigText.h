// The configuration text: the whole configuration as one versioned sequence
// of ";"-terminated tokens, as the administrator downloads, edits and uploads
// it. The writer always writes the newest version; the reader takes every
// version up to it, giving each setting that an older text lacks its
// older-text value from the member table.
//
// The reader works on a scratch copy: the configuration changes only when
// the whole text was read, so a refused, truncated or broken text leaves it
// exactly as it was. Passwords travel in plain text (escaped only).
//
// The service keeps the phone-book names of the text in RasEntries; the
// administrator program keeps them in a list of its own (the remote
// service's entries), so that an upload returns the names the download
// brought: the overloads with a rasEntries list are for it.
#pragma once

#include "core/config/Kavrin_Configuration.h"

#include <string>
#include <string_view>
#include <vector>

std::string BuildConfigText(const Kavrin_Configuration& config);
std::string BuildConfigText(const Kavrin_Configuration& config,
                            const std::vector<std::string>& rasEntries);

// What keeps a text from being read whole.
enum class ConfigTextFault {
    None,       // read whole
    Empty,      // no text at all
    Newer,      // a version this program does not know yet
    Cut,        // ends before the last token of its own version
    Unreadable, // a negative version, or reading failed
    PieceMissing, // (an upload of pieces) a piece between others never came
};

// None when the whole text was read and has replaced the configuration;
// otherwise why not (nothing changed).
[[nodiscard]] ConfigTextFault ReadConfigText(Kavrin_Configuration& config, std::string_view text,
                                             std::vector<std::string>& rasEntries);
// True when the whole text was read and has replaced the configuration;
// false (nothing changed) for any fault of ReadConfigText.
[[nodiscard]] bool ParseConfigText(Kavrin_Configuration& config, std::string_view text);
[[nodiscard]] bool ParseConfigText(Kavrin_Configuration& config, std::string_view text,
                                   std::vector<std::string>& rasEntries);
// The version a text names in its first token (what a newer text says of
// itself).
[[nodiscard]] int ConfigTextVersionOf(std::string_view text);

// What became of a configuration text given to the service.
enum class ConfigTextOutcome {
    Applied,  // read whole, saved, and now in force
    Parked,   // waits for the end of the running mail cycle
    NotRead,  // incomplete, newer or invalid: nothing changed
    NotSaved, // read whole, but the registry did not keep it: nothing changed
};

// Reads the text into a copy of the configuration and saves that copy; only
// once the registry has kept it does it replace `config`. So the settings in
// force are always the ones stored, and a restart brings no others back.
// Applied, NotRead (with the reason in `fault` when given) or NotSaved.
[[nodiscard]] ConfigTextOutcome ApplyConfigText(Kavrin_Configuration& config, std::string_view text,
                                                ConfigTextFault* fault = nullptr);
