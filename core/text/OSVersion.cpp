/*
 * Fills the version record with fixed system numbers and derives Build from the kernel release
 * reported by uname.
 */
#include "core/text/OSVersion.h"

#include <cstdio>
#include <sys/utsname.h>

sOSVersion::sOSVersion() : Major(10), Minor(0), Platform(1)
{
    utsname name{};
    int kernelMajor = 0;
    int kernelMinor = 0;
    // Both numbers must parse. A minor below 100 cannot spill into the major part: 5.15 gives 515.
    if (uname(&name) == 0 && std::sscanf(name.release, "%d.%d", &kernelMajor, &kernelMinor) == 2 &&
        kernelMajor >= 0 && kernelMajor < 600 && kernelMinor >= 0 && kernelMinor < 100)
        Build = kernelMajor * 100 + kernelMinor;
}
