// Composing the service's unit file from the product's template.
#include "configui/logic/ServiceUnit.h"

#include "platform/ProgramFolder.h"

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

// The views point into text, which must outlive them. A final newline yields no extra empty line,
// while blank lines in between are kept, so UnitForProgram can rebuild the text by ending every
// line with a newline.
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
        // A backslash skips the character after it, so an escaped quote does not end the word. For
        // "/a b" -x in quotes around the path, the result is the blank and -x. A quote that is
        // never closed leaves no arguments.
        for (std::size_t i = 1; i < command.size(); ++i) {
            if (command[i] == '\\')
                ++i;
            else if (command[i] == quote)
                return command.substr(i + 1);
        }
        return {};
    }
    // The separating blank stays in the result, so the caller can append it straight to the new
    // program path.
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
    // Streaming an empty file sets the fail state, so an empty copy falls back to the built-in
    // template just as an unreadable one does.
    if (in && (text << in.rdbuf()) && !text.str().empty())
        return text.str();
    return std::string(kTemplate);
}

std::string PackagedUnitFor(const std::string& programPath)
{
    const std::filesystem::path unit =
        std::filesystem::path(programPath).parent_path().parent_path() / "lib/systemd/system/kavrin.service";
    // The error_code overload keeps a missing folder or a denied lookup from throwing; both count
    // as no packaged unit.
    std::error_code error;
    return std::filesystem::is_regular_file(unit, error) ? unit.string() : std::string();
}

bool MadeFromTemplate(std::string_view unitText)
{
    // The header includes its newline, so a longer first line that merely starts the same does not
    // match. Were there no newline, npos + 1 would wrap to 0 and the empty header would match
    // nothing.
    const std::string_view header = kTemplate.substr(0, kTemplate.find('\n') + 1);
    return !header.empty() && unitText.substr(0, header.size()) == header;
}

std::string QuoteUnitPath(std::string_view path)
{
    if (path.empty() || path.front() != '/')
        throw std::invalid_argument("the program path is not absolute: " + std::string(path));
    std::string quoted = "\"";
    for (const char c : path) {
        // The cast matters where char is signed: UTF-8 bytes would be negative and be taken for
        // control characters.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            throw std::invalid_argument("the program path holds a control character");
        // Escaping puts one extra character before the original: a"b%c becomes a\"b%%c between the
        // outer quotes.
        if (c == '"' || c == '\\')
            quoted += '\\';
        else if (c == '%')
            quoted += '%'; // "%%" is a plain "%" for systemd
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

namespace {

// A program folder as one unquoted word of a unit line.
void CheckUnitFolder(std::string_view folder)
{
    // front() needs a folder that is not empty; UnitForProgram calls this only when moved is true,
    // which includes that test.
    if (folder.front() != '/')
        throw std::invalid_argument("the program folder is not absolute: " + std::string(folder));
    for (const char c : folder)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f || c == '"' || c == '\'' || c == '\\' || c == '%')
            throw std::invalid_argument("the program folder cannot stand in the unit: " + std::string(folder));
}

bool StartsWith(std::string_view line, std::string_view key) { return line.substr(0, key.size()) == key; }

} // namespace

std::string UnitForProgram(std::string_view templateText, std::string_view programPath,
                           std::string_view programFolder)
{
    constexpr std::string_view kExecStart = "ExecStart=";
    constexpr std::string_view kWorkingDirectory = "WorkingDirectory=";
    // Both paths are checked before any line is composed, so a refused path throws without a
    // partial unit.
    const std::string program = QuoteUnitPath(programPath);
    const std::string templateFolder = UnitProgramFolder(templateText);
    // An empty folder or the template's own leaves moved false, and then only the ExecStart line
    // changes.
    const bool moved = !programFolder.empty() && programFolder != templateFolder;
    if (moved)
        CheckUnitFolder(programFolder);
    const std::string oldHome = "KAVRIN_HOME=" + templateFolder;
    const std::string newHome = "KAVRIN_HOME=" + std::string(programFolder);
    std::string unit;
    bool replaced = false;
    for (const std::string_view line : Lines(templateText)) {
        const std::string_view trimmed = TrimmedLeft(line);
        // The key includes the equals sign, so ExecStartPre= does not match. Only the first
        // ExecStart is rewritten; later ones are copied as they stand.
        if (StartsWith(trimmed, kExecStart) && !replaced) {
            unit += std::string(kExecStart) + program + std::string(AfterFirstWord(trimmed.substr(kExecStart.size())));
            replaced = true;
            // The sandbox leaves the file system read-only but for the
            // state folder: the service must be able to write its own.
            if (moved) {
                // Added right behind ExecStart so that the new lines fall into the same section of
                // the unit.
                unit += "\nReadWritePaths=" + std::string(programFolder);
                // Without a KAVRIN_HOME in the template there is no Environment line for the
                // branch below to rewrite, so one is added here.
                if (templateFolder.empty())
                    unit += "\nEnvironment=" + newHome;
            }
        } else if (moved && StartsWith(trimmed, kWorkingDirectory)) {
            unit += std::string(kWorkingDirectory) + std::string(programFolder);
        } else if (moved && !templateFolder.empty() && StartsWith(trimmed, "Environment=") &&
                   trimmed.find(oldHome) != std::string_view::npos) {
            // Works on the untrimmed line and replaces just the assignment, which keeps the
            // indentation, quotes and other variables on that line.
            std::string environment(line);
            environment.replace(environment.find(oldHome), oldHome.size(), newHome);
            unit += environment;
        } else {
            unit += line;
        }
        unit += '\n';
    }
    // Without this check the caller would get a unit that never names the requested program.
    if (!replaced)
        throw std::invalid_argument("the unit template has no ExecStart line");
    return unit;
}

std::string UnitProgramFolder(std::string_view templateText)
{
    return UnitEnvironmentValue(templateText, "KAVRIN_HOME");
}

} // namespace kavrin::configui
