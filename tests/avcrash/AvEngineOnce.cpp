// AvEngineOnce: one step of the service's antivirus in a process of its
// own, for the tests that end a process in the middle of an update:
//   AvEngineOnce update PROGRAM_FOLDER PROXY_PORT REGISTRY
//     runs one signature update (the host named by KAVRIN_AV_UPDATE_HOST,
//     through the HTTP proxy on 127.0.0.1:PROXY_PORT); exit code 0.
//   AvEngineOnce crash STEP before|after exchange|no-exchange PROGRAM_FOLDER
//                      PROXY_PORT REGISTRY
//     the same update under the library beside this program that ends the
//     process at that file step below PROGRAM_FOLDER (CrashAtFileStep.cpp;
//     step 0: none, it only counts them).
//   AvEngineOnce start PROGRAM_FOLDER REGISTRY
//     starts the engine, as the service does after a restart, and scans
//     PROGRAM_FOLDER/eicar.msg; prints "found NAME" or why not; exit code
//     0 when the engine started and found a virus, else 1.
// Every log line goes to standard output.
#include "core/Dialog_with_Logfile_and_Trigger.h"
#include "core/config/Kavrin_Configuration.h"
#include "mail/av/AntivirusEngine.h"
#include "mail/av/SignatureUpdate.h"
#include "platform/registry/Registry.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

class PrintedLog : public Dialog_with_Logfile_and_Trigger {
public:
    void WriteLogLine(const std::string& text) override { std::printf("log: %s\n", text.c_str()); }
    void Trigger(kavrin::CycleKind) override {}
};

int Usage()
{
    std::fputs("usage: AvEngineOnce update PROGRAM_FOLDER PROXY_PORT REGISTRY\n"
               "       AvEngineOnce crash STEP before|after exchange|no-exchange PROGRAM_FOLDER PROXY_PORT REGISTRY\n"
               "       AvEngineOnce start PROGRAM_FOLDER REGISTRY\n",
               stderr);
    return 64;
}

} // namespace

// Runs the update again in this program, with the crash library preloaded.
int Crash(char** argv)
{
    const std::string self = "/proc/self/exe";
    char path[4096];
    const ssize_t n = ::readlink(self.c_str(), path, sizeof path - 1);
    if (n <= 0)
        return 70;
    const std::string program(path, static_cast<std::size_t>(n));
    const std::string library = program.substr(0, program.rfind('/') + 1) + "libkavrin_crash_at_file_step.so";
    ::setenv("LD_PRELOAD", library.c_str(), 1);
    ::setenv("KAVRIN_CRASH_AT", argv[2], 1);
    ::setenv("KAVRIN_CRASH_AFTER", std::string(argv[3]) == "after" ? "1" : "0", 1);
    ::setenv("KAVRIN_NO_EXCHANGE", std::string(argv[4]) == "no-exchange" ? "1" : "0", 1);
    ::setenv("KAVRIN_CRASH_UNDER", argv[5], 1);
    char update[] = "update";
    char* arguments[] = {argv[0], update, argv[5], argv[6], argv[7], nullptr};
    ::execv(program.c_str(), arguments);
    return 71;
}

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "crash" && argc == 8)
        return Crash(argv);
    PrintedLog log;
    std::string version;
    if (mode == "update" && argc == 5) {
        kavrin::SetRegistryPath(argv[4]);
        Kavrin_Configuration config;
        config.ProgramFolder = std::string(argv[2]) + "/";
        config.External_source_IP = "Default";
        config.UseHTTPProxy = true;
        config.HTTPProxy = "127.0.0.1";
        config.HTTPProxyPort = std::stoi(argv[3]);
        (void)UpdateAntivirusSignatures(config, &log, version);
        return 0;
    }
    if (mode != "start" || argc != 4)
        return Usage();
    kavrin::SetRegistryPath(argv[3]);
    const std::string folder = std::string(argv[2]) + "/";
    if (!StartAntivirusEngine(&log, folder, version)) {
        std::printf("not started: %s\n", AntivirusStartFailure().c_str());
        return 1;
    }
    const bool found = ScanFileWithEngine(folder + "eicar.msg");
    (void)UnloadAntivirusEngine();
    std::ifstream names(folder + kavrin::av::kVirusNamesName);
    std::string name;
    std::getline(names, name);
    if (!name.empty() && name.back() == '\r')
        name.pop_back();
    std::printf("%s%s\n", found ? "found " : "nothing found ", name.c_str());
    std::printf("%s", version.c_str());
    return found ? 0 : 1;
}
