// The configuration text as an administrator uploads it: the version, the
// ";"-terminated tokens with their escapes, every member of every version
// up to the newest, the mailbox, rule and schedule lists with their
// counts. A text that was read whole must come back the same through
// writing and reading again.
#include "core/config/ConfigText.h"
#include "fuzz/support/ScriptedLines.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Kavrin_Configuration config;
    if (!ParseConfigText(config, kavrin::fuzz::Text(data, size)))
        return 0;
    const std::string written = BuildConfigText(config);
    Kavrin_Configuration again;
    if (!ParseConfigText(again, written) || BuildConfigText(again) != written)
        std::abort(); // the text written does not read back as it was
    return 0;
}
