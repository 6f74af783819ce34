/*
 * Moves the process into a temp folder with its own registry file and turns pauses into list
 * entries, undoing this on destruction. The list is one static shared by all instances, so two
 * live ones would mix and clear each other's entries.
 */
#include "tests/mail/MessageTestFolder.h"

#include "mail/message/MessageNumbering.h"
#include "mail/message/MessagePause.h"
#include "platform/registry/Registry.h"

#include <fstream>
#include <sstream>

namespace kavrin::test {

namespace {
std::vector<std::string>& Pauses()
{
    static std::vector<std::string> pauses;
    return pauses;
}
} // namespace

MessageTestFolder::MessageTestFolder() : m_previous(std::filesystem::current_path())
{
    std::filesystem::current_path(m_folder.path());
    SetRegistryPath((m_folder.path() / "registry.db").string());
    ResetMessageNumbering();
    Pauses().clear();
    SetMessagePauses([](int ms) { Pauses().push_back("fixed:" + std::to_string(ms)); },
                     [](int ms) { Pauses().push_back("retry:" + std::to_string(ms)); });
}

MessageTestFolder::~MessageTestFolder()
{
    SetMessagePauses({}, {});
    ResetMessageNumbering();
    SetRegistryPath("");
    // The error_code overload reports a failure without throwing, as an exception leaving a
    // destructor ends the process. m_folder itself is destroyed only after this body, when the
    // process has left it.
    std::error_code ec;
    std::filesystem::current_path(m_previous, ec);
}

std::vector<std::string> MessageTestFolder::TakePauses()
{
    std::vector<std::string> out;
    out.swap(Pauses());
    return out;
}

std::string MessageTestFolder::Read(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    if (!in)
        return "<missing>";
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void MessageTestFolder::Write(const std::string& name, const std::string& content)
{
    std::ofstream(name, std::ios::binary) << content;
}

} // namespace kavrin::test
