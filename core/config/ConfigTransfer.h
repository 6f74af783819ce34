// Moving the configuration text over the administrator channel: cutting it
// into pieces of at most 200 bytes and joining them again, the three-digit
// check suffix of each piece on the wire, and the service's handling of an
// upload that arrives while a mail cycle runs (it is parked and applied by
// the run loop once the cycle has ended; a download meanwhile returns the
// parked text). The parking state lives in the service's configuration text
// store (service/app/ServiceConfigText.h), which passes it in.
//
// This file is the administrator protocol's configuration part, shared by
// both sides; the protocol's other facts and the administrator's side of
// the wire are in net/admin/ (AdminProtocol.h), the service's side in
// service/admin/, the program in admin/.
#pragma once

#include "core/config/ConfigText.h"
#include "core/config/Kavrin_Configuration.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::size_t kConfigPieceLength = 200;

// Pieces of kConfigPieceLength bytes, the last one shorter; none for "".
std::vector<std::string> SplitConfigText(std::string_view text);
// The pieces joined in order; nothing when a piece is empty (missing).
std::optional<std::string> JoinConfigLines(const std::vector<std::string>& lines);

// Three decimal digits of the 8-bit sum of the line's bytes.
std::string CheckSuffix(std::string_view line);
void AppendCheckSuffix(std::string& line);
// False (line unchanged) for a line shorter than three bytes; otherwise the
// last three bytes are removed and compared with the suffix of the rest.
[[nodiscard]] bool VerifyCheckSuffix(std::string& line);

// The service's SaveConfig: the pieces of the live configuration's text, or
// of the parked upload while one waits.
void SaveConfigPieces(std::vector<std::string>& configLines, const Kavrin_Configuration& config,
                      bool configPending, const std::string& pendingConfig);

// The service's LoadConfig: joins the pieces (an upload with a missing piece
// is dropped: NotRead); while idle the text is applied as ApplyConfigText
// does (ConfigText.h: in force only once saved); during a cycle it is
// parked, replacing an earlier parked text, once it was read whole (a text
// that cannot be read is dropped at once, not at the cycle's end). `fault`,
// when given, says why a text was not read.
[[nodiscard]] ConfigTextOutcome LoadConfigPieces(const std::vector<std::string>& configLines,
                                                 Kavrin_Configuration& config, bool idle, bool& configPending,
                                                 std::string& pendingConfig, ConfigTextFault* fault = nullptr);

// One pass of the run loop: while idle with a parked text, apply it as
// ApplyConfigText does and clear the flag whatever came of it. Nothing
// when no text was parked or a cycle runs.
[[nodiscard]] std::optional<ConfigTextOutcome> ApplyPendingConfig(Kavrin_Configuration& config, bool idle,
                                                                  bool& configPending, std::string& pendingConfig);

// KavrinAdmin's LoadConfig: the joined pieces are applied at once, with the
// remote service's phone-book names kept in rasEntries; nothing is saved.
bool LoadConfigPiecesForAdmin(const std::vector<std::string>& configLines,
                              Kavrin_Configuration& config, std::vector<std::string>& rasEntries);
