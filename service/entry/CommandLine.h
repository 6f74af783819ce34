// The command word of KavrinSrv: "service" (run under the service manager)
// or "debug" (run in this console), in any case, bare or after one "-" or
// "/". Only the first argument counts; anything else is no command word.
#pragma once

namespace kavrin {

enum class CommandWord { None, Service, Debug };

[[nodiscard]] CommandWord ParseCommandWord(int argc, const char* const* argv);

} // namespace kavrin
