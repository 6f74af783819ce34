#include "platform/dialer/PppDialer.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ifaddrs.h>
#include <memory>
#include <mutex>
#include <net/if.h>

namespace fs = std::filesystem;

namespace kavrin {
namespace {

std::mutex g_dialerMutex;
std::shared_ptr<Dialer> g_dialer;

// Interface name -> entry, from pppd's "/run/ppp-<entry>.pid" files, whose
// second line names the interface.
std::string EntryOfInterface(const std::string& device)
{
    for (const char* folder : {"/run", "/var/run"}) {
        std::error_code ec;
        for (const auto& file : fs::directory_iterator(folder, ec)) {
            const std::string name = file.path().filename().string();
            if (name.size() <= 8 || name.rfind("ppp-", 0) != 0 || !name.ends_with(".pid"))
                continue;
            std::ifstream in(file.path());
            std::string pid;
            std::string ifname;
            if (std::getline(in, pid) && std::getline(in, ifname) && ifname == device)
                return name.substr(4, name.size() - 8);
        }
    }
    return {};
}

} // namespace

std::string PppDialer::PeersFolder()
{
    const char* env = std::getenv("KAVRIN_PPP_PEERS");
    return env && *env ? env : "/etc/ppp/peers";
}

std::optional<std::vector<std::string>> PppDialer::ListEntries()
{
    std::error_code ec;
    fs::directory_iterator it(PeersFolder(), ec);
    if (ec)
        return std::nullopt;
    std::vector<std::string> names;
    for (const auto& file : it) {
        std::error_code typeError;
        if (file.is_regular_file(typeError))
            names.push_back(file.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<DialupConnection> PppDialer::ActiveConnections()
{
    std::vector<DialupConnection> result;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return result;
    const std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> guard(list, &freeifaddrs);
    for (const ifaddrs* ifa = list; ifa; ifa = ifa->ifa_next) {
        if (!ifa->ifa_name || std::string_view(ifa->ifa_name).rfind("ppp", 0) != 0)
            continue;
        if (!(ifa->ifa_flags & IFF_UP))
            continue;
        const std::string device = ifa->ifa_name;
        const bool known = std::any_of(result.begin(), result.end(),
                                       [&](const DialupConnection& c) { return c.device == device; });
        if (!known)
            result.push_back({EntryOfInterface(device), device});
    }
    return result;
}

bool PppDialer::Dial(const std::string& entry, const std::string& /*user*/,
                     const std::string& /*password*/, std::string& error)
{
    error = "dialling " + entry + " through pppd is not available in this build";
    return false;
}

void PppDialer::HangUp(const std::string& /*entry*/) {}

std::shared_ptr<Dialer> SystemDialer()
{
    const std::lock_guard lock(g_dialerMutex);
    if (!g_dialer)
        g_dialer = std::make_shared<PppDialer>();
    return g_dialer;
}

void SetSystemDialer(std::shared_ptr<Dialer> dialer)
{
    const std::lock_guard lock(g_dialerMutex);
    g_dialer = std::move(dialer);
}

} // namespace kavrin
