// What a test needs to know about a sanitizer build (the second build CI
// runs): AddressSanitizer puts red zones around every allocation and stack
// frame, keeps freed memory in quarantine and checks many calls with a
// runtime of its own. Memory figures and stack depths then say nothing
// about the product, and the runtime needs resources a test may take away.
#pragma once

namespace kavrin::test {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitizerBuild = true;
#else
inline constexpr bool kSanitizerBuild = false;
#endif

} // namespace kavrin::test
