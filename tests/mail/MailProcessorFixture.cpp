#include "tests/mail/MailProcessorFixture.h"

#include "core/config/EventWarningSink.h"
#include "mail/message/MessagePause.h"
#include "platform/registry/Registry.h"

#include <algorithm>
#include <sstream>

namespace kavrin::test {

MailProcessorFixture::MailProcessorFixture()
{
    previousDirectory_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_.path());
    SetRegistryPath(folder_ / "registry.db");
    SetMessagePauses([](int) {}, [](int) {});
    SetEventWarningSink([this](const std::string& text) { eventWarnings_.push_back(text); });
    app_.SetLog(&log_);
    config_.Enable_Eventlog = false;
}

MailProcessorFixture::~MailProcessorFixture()
{
    app_.FreeQueue();
    SetEventWarningSink(nullptr);
    SetMessagePauses(nullptr, nullptr);
    SetRegistryPath("");
    std::filesystem::current_path(previousDirectory_);
}

cMessage& MailProcessorFixture::Queue(const std::string& text)
{
    auto message = std::make_unique<cMessage>();
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
        message->AddText(line + "\r\n");
    message->FlushLines();
    state_.m_queue.push_back(std::move(message));
    return *state_.m_queue.back();
}

std::string MailProcessorFixture::LogText() const
{
    std::string all;
    for (const auto& line : log_.lines)
        all += line + "\n";
    return all;
}

bool MailProcessorFixture::Logged(const std::string& line) const
{
    return std::find(log_.lines.begin(), log_.lines.end(), line) != log_.lines.end();
}

std::vector<std::string> MailProcessorFixture::MessageFilesOnDisk() const
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path()))
        if (entry.path().extension() == ".msg" || entry.path().string().ends_with(".msg.part"))
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace kavrin::test
