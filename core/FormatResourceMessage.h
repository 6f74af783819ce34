// FormatResourceMessage: a string-table text by id, with every "$EX" in the
// template (never in an argument) replaced by "Exchange", formatted like
// FormatText and cut after 1023 characters. An id that the table does not
// hold gives an empty text, whatever the arguments.
#pragma once

#include "core/FormatText.h"
#include "res/StringTable.h"
#include "res/TextIds.h"

#include <string>

namespace kavrin {
std::string ResourceTemplate(int id);
// Whether a table text holds the "$EX" that ResourceTemplate replaces.
[[nodiscard]] inline bool NamesMailServer(std::string_view text)
{
    return text.find("$EX") != std::string_view::npos;
}
}

template <typename... Args>
std::string FormatResourceMessage(int id, const Args&... args)
{
    // Most texts name no mail server: they are formatted from the table as
    // they stand there, without a copy.
    const std::optional<std::string_view> text = kavrin::LookupString(id);
    if (!text || text->empty())
        return {};
    if (!kavrin::NamesMailServer(*text))
        return kavrin::FormatTextArgs(*text, {kavrin::FormatArg(args)...});
    const std::string tmpl = kavrin::ResourceTemplate(id);
    return kavrin::FormatTextArgs(tmpl, {kavrin::FormatArg(args)...});
}
