// KavrinSrv entry point. The run loop is not built yet; until it is, the
// program says so and exits non-zero so nobody mistakes it for a service.
#include <cstdio>

int main()
{
    std::fprintf(stderr, "KavrinSrv: the service run loop is not built yet.\n");
    return 2;
}
