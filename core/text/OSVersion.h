// sOSVersion: the operating-system version as the components ask for it.
//
// The platform layers of this program provide the services of the NT family
// (service manager, event log, directory lookup), so the record always says
// Platform 1 and an NT version that has all of them (10.0); it never claims
// an NT 4, which would switch the directory lookup off. Build carries the
// running kernel's version as major * 100 + minor (6.1 gives 601), 0 when
// it cannot be read.
#pragma once

struct sOSVersion {
    sOSVersion();

    int Major = 0;
    int Minor = 0;
    int Platform = 0; // 1 = NT family, 0 = 9x, 2 = Win32s
    int Build = 0;
};
