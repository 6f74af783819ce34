// KavrinAvPublish ENGINE_FOLDER DOCUMENT_ROOT
// Prepares an engine folder (the plug-in unamscan.so and its signature
// databases, as they belong in the service's AV folder) for the update
// host whose web server serves DOCUMENT_ROOT: writes chkavlist.xml there,
// dated now, and every file Base64-encoded below updates/AV/.
#include "mail/av/EnginePublisher.h"

#include <cstdio>
#include <ctime>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: KavrinAvPublish ENGINE_FOLDER DOCUMENT_ROOT\n");
        return 2;
    }
    const kavrin::av::PublishResult result = kavrin::av::PublishEngineFolder(argv[1], argv[2], std::time(nullptr));
    if (!result.error.empty()) {
        std::fprintf(stderr, "KavrinAvPublish: %s\n", result.error.c_str());
        return 1;
    }
    std::printf("published %zu files of %s, checksum total %d\n", result.files, argv[1],
                static_cast<int>(static_cast<std::int32_t>(result.total)));
    return 0;
}
