#include "core/FormatResourceMessage.h"

#include "res/StringTable.h"

namespace kavrin {

std::string ResourceTemplate(int id)
{
    const auto text = LookupString(id);
    if (!text)
        return {};
    std::string tmpl(*text);
    // "$EX" names the receiving mail server; it is always Exchange, also
    // inside a word ("$EXserver").
    static constexpr std::string_view kPlaceholder = "$EX";
    for (std::size_t pos = tmpl.find(kPlaceholder); pos != std::string::npos;
         pos = tmpl.find(kPlaceholder, pos + 8))
        tmpl.replace(pos, kPlaceholder.size(), "Exchange");
    return tmpl;
}

} // namespace kavrin
