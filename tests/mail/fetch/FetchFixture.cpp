#include "tests/mail/fetch/FetchFixture.h"

#include "core/config/EventWarningSink.h"
#include "mail/message/MessagePause.h"
#include "platform/registry/Registry.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace kavrin::test {

FetchFixture::FetchFixture()
{
    previousDirectory_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_.path());
    SetRegistryPath(folder_ / "registry.db");
    SetMessagePauses([](int) {}, [](int) {});
    SetEventWarningSink([this](const std::string& text) { eventWarnings_.push_back(text); });
    app_.SetLog(&log_);
    app_.External_source_IP = "Default";
    app_.Enable_Eventlog = false;
    app_.maxnrinonepass = 200;
}

FetchFixture::~FetchFixture()
{
    app_.FreeQueue();
    SetEventWarningSink(nullptr);
    SetMessagePauses(nullptr, nullptr);
    SetRegistryPath("");
    std::filesystem::current_path(previousDirectory_);
}

POP3_IMAP_Properties FetchFixture::Account(unsigned port, bool imap, int timeout)
{
    POP3_IMAP_Properties account;
    account.Server = "127.0.0.1";
    account.Port = static_cast<int>(port);
    account.Username = "joe";
    account.Password = "secret";
    account.Displayname = "joe/127.0.0.1";
    account.Timeout = timeout;
    account.Leave_Mail_on_Host = 0;
    account.IMAP_not_POP = imap;
    return account;
}

void FetchFixture::Fetch(const POP3_IMAP_Properties& account)
{
    app_.m_bAddressSwitchTried = false;
    app_.FetchMailbox(account);
}

std::string FetchFixture::LogText() const
{
    std::string all;
    for (const auto& line : log_.lines)
        all += line + "\n";
    return all;
}

bool FetchFixture::Logged(const std::string& line) const
{
    return std::find(log_.lines.begin(), log_.lines.end(), line) != log_.lines.end();
}

bool FetchFixture::LoggedStart(const std::string& prefix) const
{
    return std::any_of(log_.lines.begin(), log_.lines.end(),
                       [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

std::vector<std::string> FetchFixture::QueuedFiles() const
{
    std::vector<std::string> files;
    for (const auto& message : app_.m_queue) {
        std::ifstream in(message->GetFileName(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        files.push_back(text.str());
    }
    return files;
}

std::vector<std::string> FetchFixture::MessageFilesOnDisk() const
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path()))
        if (entry.path().extension() == ".msg")
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> FetchFixture::UidKeys() const
{
    std::vector<std::string> keys;
    for (const auto& entry : app_.m_uidList)
        keys.push_back(entry.m_strKey);
    return keys;
}

} // namespace kavrin::test
