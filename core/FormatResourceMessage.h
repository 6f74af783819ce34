// FormatResourceMessage: a string-table text by id, with every "$EX" in the
// template (never in an argument) replaced by "Exchange", formatted like
// FormatText and cut after 1023 characters. An id that the table does not
// hold gives an empty text, whatever the arguments.
#pragma once

#include "core/FormatText.h"
#include "res/TextIds.h"

#include <string>

namespace kavrin {
std::string ResourceTemplate(int id);
}

template <typename... Args>
std::string FormatResourceMessage(int id, const Args&... args)
{
    const std::string tmpl = kavrin::ResourceTemplate(id);
    if (tmpl.empty())
        return {};
    return kavrin::FormatTextArgs(tmpl, {kavrin::FormatArg(args)...});
}
