/*
 * Gives mail processor tests a temporary working folder, a registry file inside it, pauses that do
 * not wait, and a recorded log and event warnings. The constructor redirects this process-wide
 * state and the destructor puts it back, so two fixtures must not overlap in one process. Tests
 * queue messages as text, then look at the log lines and the message files left in the folder.
 */
#include "tests/mail/MailProcessorFixture.h"

#include "core/config/EventWarningSink.h"
#include "mail/message/MessagePause.h"
#include "platform/registry/Registry.h"

#include <algorithm>
#include <sstream>

namespace kavrin::test {

MailProcessorFixture::MailProcessorFixture()
{
    m_previousDirectory = std::filesystem::current_path();
    std::filesystem::current_path(m_folder.path());
    SetRegistryPath(m_folder / "registry.db");
    SetMessagePauses([](int) {}, [](int) {});
    SetEventWarningSink([this](const std::string& text) { m_eventWarnings.push_back(text); });
    m_app.SetLog(&m_log);
    m_config.Enable_Eventlog = false;
}

MailProcessorFixture::~MailProcessorFixture()
{
    m_app.FreeQueue();
    SetEventWarningSink(nullptr);
    SetMessagePauses(nullptr, nullptr);
    SetRegistryPath("");
    std::filesystem::current_path(m_previousDirectory);
}

cMessage& MailProcessorFixture::Queue(const std::string& text)
{
    auto message = std::make_unique<cMessage>();
    std::istringstream lines(text);
    std::string line;
    // getline strips the LF and CR LF is added, so "a\nb" is stored as two complete lines; text
    // passed in should use bare LF.
    while (std::getline(lines, line))
        message->AddText(line + "\r\n");
    message->FlushLines();
    m_state.m_queue.push_back(std::move(message));
    // The queue holds pointers, so the reference stays good while the message itself lives, even
    // if more are queued.
    return *m_state.m_queue.back();
}

std::string MailProcessorFixture::LogText() const
{
    std::string all;
    for (const auto& line : m_log.lines)
        all += line + "\n";
    return all;
}

bool MailProcessorFixture::Logged(const std::string& line) const
{
    return std::find(m_log.lines.begin(), m_log.lines.end(), line) != m_log.lines.end();
}

std::vector<std::string> MailProcessorFixture::MessageFilesOnDisk() const
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder.path()))
        if (entry.path().extension() == ".msg" || entry.path().string().ends_with(".msg.part"))
            names.push_back(entry.path().filename().string());
    // Directory order is unspecified; sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace kavrin::test
