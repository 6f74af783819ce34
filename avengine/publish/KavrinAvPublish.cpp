// KavrinAvPublish --new-key KEY_FILE
//   Makes the publisher's Ed25519 key pair: KEY_FILE (the private key, mode
//   0600, never overwritten) and beside it the public key (avupdate.key ->
//   avupdate.pub), which every service installs in its program folder.
// KavrinAvPublish --key KEY_FILE ENGINE_FOLDER DOCUMENT_ROOT
//   Prepares an engine folder (the plug-in unamscan.so and its signature
//   databases, as they belong in the service's AV folder) for the update
//   host whose web server serves DOCUMENT_ROOT: writes chkavlist.xml there,
//   dated now, signed with the private key (chkavlist.xml.sig), and every
//   file Base64-encoded below updates/AV/.
#include "mail/av/EnginePublisher.h"
#include "mail/av/ListSignature.h"
#include "platform/ProgramOptions.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

namespace {

void PrintUsage(std::FILE* to)
{
    std::fputs("usage: KavrinAvPublish --new-key KEY_FILE\n"
               "       KavrinAvPublish --key KEY_FILE ENGINE_FOLDER DOCUMENT_ROOT\n"
               "       KavrinAvPublish --help | --version\n",
               to);
}

// Names what is wrong with the arguments, then the usage.
int Refuse(int argc, char** argv)
{
    const std::string option = argc > 1 ? argv[1] : "";
    if (argc < 2)
        return kavrin::RefuseArguments("KavrinAvPublish", "an option is needed (--new-key or --key)", PrintUsage);
    if (option == "--new-key" || option == "--key")
        return kavrin::RefuseArguments(
            "KavrinAvPublish",
            option + (option == "--new-key" ? " takes one file" : " takes a key file, an engine folder and a document root") +
                ", not " + std::to_string(argc - 2) + " argument(s)",
            PrintUsage);
    return kavrin::RefuseArgument("KavrinAvPublish", option, PrintUsage);
}

} // namespace

int main(int argc, char** argv)
{
    if (kavrin::AnswerStandardOption(argc, argv, "KavrinAvPublish", PrintUsage))
        return 0;
    const std::string option = argc > 1 ? argv[1] : "";
    if (option == "--new-key" && argc == 3) {
        if (const std::string error = kavrin::av::MakePublisherKeys(argv[2]); !error.empty()) {
            std::fprintf(stderr, "KavrinAvPublish: %s\n", error.c_str());
            return 1;
        }
        std::printf("private key %s, public key %s\n", argv[2], kavrin::av::PublicKeyFileFor(argv[2]).c_str());
        return 0;
    }
    if (option != "--key" || argc != 5)
        return Refuse(argc, argv);
    std::ifstream keyFile(argv[2]);
    if (!keyFile) {
        std::fprintf(stderr, "KavrinAvPublish: cannot read the key %s\n", argv[2]);
        return 1;
    }
    std::ostringstream key;
    key << keyFile.rdbuf();
    const kavrin::av::PublishResult result =
        kavrin::av::PublishEngineFolder(argv[3], argv[4], std::time(nullptr), key.str());
    if (!result.error.empty()) {
        std::fprintf(stderr, "KavrinAvPublish: %s\n", result.error.c_str());
        return 1;
    }
    std::printf("published %zu files of %s, checksum total %d, signed\n", result.files, argv[3],
                static_cast<int>(static_cast<std::int32_t>(result.total)));
    return 0;
}
