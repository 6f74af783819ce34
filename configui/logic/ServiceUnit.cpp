// Composing the service's unit file from the product's template.
#include "configui/logic/ServiceUnit.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace kavrin::configui {

namespace {

constexpr std::string_view kTemplate =
#include "configui/UnitTemplate.inc"
    ;

std::vector<std::string_view> Lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::string_view TrimmedLeft(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    return text;
}

// The first word of a command line (quoted or not) and what follows it.
std::string_view AfterFirstWord(std::string_view command)
{
    command = TrimmedLeft(command);
    if (!command.empty() && (command.front() == '"' || command.front() == '\'')) {
        const char quote = command.front();
        for (std::size_t i = 1; i < command.size(); ++i) {
            if (command[i] == '\\')
                ++i;
            else if (command[i] == quote)
                return command.substr(i + 1);
        }
        return {};
    }
    const std::size_t end = command.find_first_of(" \t");
    return end == std::string_view::npos ? std::string_view() : command.substr(end);
}

} // namespace

std::string_view UnitTemplate() { return kTemplate; }

std::string UnitTemplateFor(const std::string& programPath)
{
    const std::filesystem::path installed =
        std::filesystem::path(programPath).parent_path().parent_path() / "share/kavrin/kavrin.service";
    std::ifstream in(installed, std::ios::binary);
    std::ostringstream text;
    if (in && (text << in.rdbuf()) && !text.str().empty())
        return text.str();
    return std::string(kTemplate);
}

std::string QuoteUnitPath(std::string_view path)
{
    if (path.empty() || path.front() != '/')
        throw std::invalid_argument("the program path is not absolute: " + std::string(path));
    std::string quoted = "\"";
    for (const char c : path) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            throw std::invalid_argument("the program path holds a control character");
        if (c == '"' || c == '\\')
            quoted += '\\';
        else if (c == '%')
            quoted += '%'; // "%%" is a plain "%" for systemd
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string UnitForProgram(std::string_view templateText, std::string_view programPath)
{
    constexpr std::string_view kExecStart = "ExecStart=";
    const std::string program = QuoteUnitPath(programPath);
    std::string unit;
    bool replaced = false;
    for (const std::string_view line : Lines(templateText)) {
        if (TrimmedLeft(line).substr(0, kExecStart.size()) == kExecStart && !replaced) {
            unit += std::string(kExecStart) + program +
                    std::string(AfterFirstWord(TrimmedLeft(line).substr(kExecStart.size())));
            replaced = true;
        } else {
            unit += line;
        }
        unit += '\n';
    }
    if (!replaced)
        throw std::invalid_argument("the unit template has no ExecStart line");
    return unit;
}

std::string UnitProgramFolder(std::string_view templateText)
{
    constexpr std::string_view kEnvironment = "Environment=";
    constexpr std::string_view kHome = "KAVRIN_HOME=";
    for (std::string_view line : Lines(templateText)) {
        line = TrimmedLeft(line);
        if (line.substr(0, kEnvironment.size()) != kEnvironment)
            continue;
        line.remove_prefix(kEnvironment.size());
        // One or more assignments, each a word of its own, maybe quoted.
        while (!line.empty()) {
            line = TrimmedLeft(line);
            if (!line.empty() && line.front() == '"')
                line.remove_prefix(1);
            const std::size_t end = line.find_first_of("\" \t\r");
            const std::string_view word = line.substr(0, end);
            if (word.substr(0, kHome.size()) == kHome)
                return std::string(word.substr(kHome.size()));
            if (end == std::string_view::npos)
                break;
            line.remove_prefix(end + 1);
        }
    }
    return {};
}

} // namespace kavrin::configui
