// Pieces, check suffix and parking of configuration uploads.
#include "core/config/ConfigTransfer.h"

#include "core/FormatText.h"
#include "core/config/ConfigText.h"

#include <cstdint>

std::vector<std::string> SplitConfigText(std::string_view text)
{
    // Cuts by bytes, even inside a token or an escape, so a piece means nothing until joined. 450
    // bytes give 200, 200 and 50; 400 give two full pieces and no empty one, which JoinConfigLines
    // would take for a missing piece.
    std::vector<std::string> pieces;
    while (!text.empty()) {
        const std::size_t n = std::min(text.size(), kConfigPieceLength);
        pieces.emplace_back(text.substr(0, n));
        text.remove_prefix(n);
    }
    return pieces;
}

std::optional<std::string> JoinConfigLines(const std::vector<std::string>& lines)
{
    // An empty list joins to an empty text, not to nothing; refusing that is left to the reader.
    std::string text;
    for (const auto& piece : lines) {
        if (piece.empty())
            return std::nullopt;
        text += piece;
    }
    return text;
}

std::string CheckSuffix(std::string_view line)
{
    // The sum wraps at 256, so three digits always suffice: "AB" is 65 + 66, giving "131".
    std::uint8_t sum = 0;
    for (const char c : line)
        sum = static_cast<std::uint8_t>(sum + static_cast<unsigned char>(c));
    return FormatComposed("%0.3d", sum);
}

void AppendCheckSuffix(std::string& line) { line += CheckSuffix(line); }

bool VerifyCheckSuffix(std::string& line)
{
    if (line.size() < 3)
        return false;
    const std::string digits = line.substr(line.size() - 3);
    // The suffix is gone even when the check fails, so the line is only worth using after true.
    // "000" alone passes as an empty line.
    line.resize(line.size() - 3);
    return digits == CheckSuffix(line);
}

void SaveConfigPieces(std::vector<std::string>& configLines, const Kavrin_Configuration& config,
                      bool configPending, const std::string& pendingConfig)
{
    // The view passed on may refer to a temporary string; that works because the pieces are copies
    // made before it ends.
    configLines = SplitConfigText(configPending ? pendingConfig : BuildConfigText(config));
}

ConfigTextOutcome LoadConfigPieces(const std::vector<std::string>& configLines, Kavrin_Configuration& config,
                                   bool idle, bool& configPending, std::string& pendingConfig, ConfigTextFault* fault)
{
    std::optional<std::string> text = JoinConfigLines(configLines);
    if (!text) {
        if (fault)
            *fault = ConfigTextFault::PieceMissing;
        return ConfigTextOutcome::NotRead;
    }
    if (!idle) {
        // Read now into a copy, so that the administrator hears at once of
        // a text that could never come into force.
        Kavrin_Configuration trial = config;
        // The names go into a throwaway list: this trial read only decides whether the text may be
        // parked.
        std::vector<std::string> ras = trial.RasEntries;
        const ConfigTextFault why = ReadConfigText(trial, *text, ras);
        if (fault)
            *fault = why;
        if (why != ConfigTextFault::None)
            return ConfigTextOutcome::NotRead;
        // Reached only after a full read, so a refused upload leaves an earlier parked text
        // waiting.
        pendingConfig = std::move(*text);
        configPending = true;
        return ConfigTextOutcome::Parked;
    }
    return ApplyConfigText(config, *text, fault);
}

std::optional<ConfigTextOutcome> ApplyPendingConfig(Kavrin_Configuration& config, bool idle, bool& configPending,
                                                    std::string& pendingConfig)
{
    if (!idle || !configPending)
        return std::nullopt;
    const ConfigTextOutcome outcome = ApplyConfigText(config, pendingConfig);
    // Cleared only after the call, which reads the text through a view. A text that failed is not
    // tried again on the next pass.
    configPending = false;
    pendingConfig.clear();
    return outcome;
}

bool LoadConfigPiecesForAdmin(const std::vector<std::string>& configLines,
                              Kavrin_Configuration& config, std::vector<std::string>& rasEntries)
{
    const std::optional<std::string> text = JoinConfigLines(configLines);
    // A missing piece ends this before the parser runs, leaving the configuration and the names
    // untouched.
    return text && ParseConfigText(config, *text, rasEntries);
}
