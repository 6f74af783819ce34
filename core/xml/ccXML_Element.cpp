// The XML element: deep copies, path lookup, the typed values and the
// difference of two trees.
#include "core/xml/ccXML_Element.h"

#include "core/codec/Base64.h"
#include "core/text/AsciiCase.h"
#include "core/text/StringHelpers.h"

#include <cstdio>

namespace {

using kavrin::LowerAscii;

bool SameName(std::string_view a, std::string_view b) { return LowerAscii(a) == LowerAscii(b); }

// Six fields of two digits and five separators: 6 * 2 + 5.
constexpr std::size_t kTimeTextLength = 17;

std::string TimeText(std::time_t time)
{
    std::tm local{};
    ::localtime_r(&time, &local);
    char text[64];
    // The length is 17 for the years 2000 to 2099. 1999 would be written as "-01", making 18
    // characters, which GetTimeValue does not take for a time.
    std::snprintf(text, sizeof text, "%.2d_%.2d_%.2d_%.2d_%.2d_%.2d", local.tm_year + 1900 - 2000, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

} // namespace

ccXML_Element::ccXML_Element(std::string name) : Name(std::move(name)) {}

ccXML_Element::ccXML_Element(std::string name, std::string value) : Name(std::move(name)), Value(std::move(value)) {}

ccXML_Element::ccXML_Element(std::string name, int value) : Name(std::move(name)), Value(std::to_string(value)) {}

ccXML_Element::ccXML_Element(std::string name, std::time_t time) : Name(std::move(name)), Value(TimeText(time)) {}

ccXML_Element::ccXML_Element(const ccXML_Element& other) : Name(other.Name), Value(other.Value)
{
    other.CopyChildrenTo(*this);
}

ccXML_Element& ccXML_Element::operator=(const ccXML_Element& other)
{
    // The copy is complete before the move releases the old children, so an exception while
    // copying leaves this element unchanged.
    if (this != &other) {
        ccXML_Element copy(other); // other may be a descendant of this
        *this = std::move(copy);
    }
    return *this;
}

ccXML_Element& ccXML_Element::AddChild(std::unique_ptr<ccXML_Element> child)
{
    Children.push_back(std::move(child));
    // The reference stays good when more children are appended: the vector may move its pointers,
    // but the elements stay where they are.
    return *Children.back();
}

ccXML_Element& ccXML_Element::AddChild(ccXML_Element child)
{
    return AddChild(std::make_unique<ccXML_Element>(std::move(child)));
}

void ccXML_Element::CopyChildrenTo(ccXML_Element& target) const
{
    // Passing *child by value runs the copy constructor, which calls this method again, and so the
    // copy reaches every level. The target must not be this element, since appending would
    // invalidate the loop.
    for (const auto& child : Children)
        target.AddChild(*child);
}

const ccXML_Element* ccXML_Element::FindElement(std::string_view path) const
{
    const auto slash = path.find('/');
    const std::string_view first = path.substr(0, slash);
    const std::string_view rest = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    // The element's own name is tried before its children and is used up by the match, so on an
    // element "list" both "list/file" and "file" lead to the same child.
    if (SameName(first, Name))
        return rest.empty() ? this : FindElement(rest);
    // The search commits to the first child of that name; if the rest of the path fails below it,
    // later children of the same name are not tried.
    for (const auto& child : Children)
        if (SameName(first, child->Name))
            return rest.empty() ? child.get() : child->FindElement(rest);
    return nullptr;
}

ccXML_Element* ccXML_Element::FindElement(std::string_view path)
{
    return const_cast<ccXML_Element*>(static_cast<const ccXML_Element*>(this)->FindElement(path));
}

int ccXML_Element::GetIntValue() const { return StringToInt(Value); }

std::time_t ccXML_Element::GetTimeValue() const
{
    std::tm local{};
    if (Value.size() == kTimeTextLength) {
        // Fields start three characters apart: in "24_03_15_08_30_00" field 2 is at offset 6 and
        // reads 15. The separators themselves are not checked.
        const auto field = [this](std::size_t index) { return StringToInt(std::string_view(Value).substr(index * 3, 2)); };
        local.tm_year = 2000 + field(0) - 1900;
        local.tm_mon = field(1) - 1;
        local.tm_mday = field(2);
        local.tm_hour = field(3);
        local.tm_min = field(4);
        local.tm_sec = field(5);
        // The text does not say whether summer time applied; -1 makes mktime work it out for that
        // date.
        local.tm_isdst = -1;
    } else {
        // Month 0, day 0 of 2000: normalised to 30 November 1999.
        local.tm_year = 2000 - 1900;
        local.tm_mon = -1;
        local.tm_mday = 0;
        local.tm_isdst = 0;
    }
    return std::mktime(&local);
}

void ccXML_Element::SetTimeValue(std::time_t time) { Value = TimeText(time); }

void ccXML_Element::GetBinaryValue(std::vector<std::uint8_t>& bytes) const
{
    static constexpr std::string_view kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // The "=" padding is not in the alphabet, so it ends the data, as a space or line break does.
    // When nothing ends it, npos makes substr take the whole value.
    const auto end = Value.find_first_not_of(kAlphabet);
    bytes.clear();
    kavrin::Base64Decoder decoder;
    // The text before the stop is well-formed by construction; a group it
    // leaves incomplete gives the whole bytes it holds.
    (void)decoder.Feed(std::string_view(Value).substr(0, end), bytes);
    (void)decoder.Finish(bytes);
}

std::unique_ptr<ccXML_Element> XmlDifference(const ccXML_Element& first, const ccXML_Element& second)
{
    if (!SameName(first.Name, second.Name) || !SameName(first.Value, second.Value))
        return std::make_unique<ccXML_Element>(first);
    auto result = std::make_unique<ccXML_Element>(first.Name, first.Value);
    for (const auto& child : first.Children) {
        // Counterparts are found by name, not position, so the order of differently named children
        // makes no difference.
        if (const ccXML_Element* counterpart = second.FindElement(child->Name)) {
            if (auto difference = XmlDifference(*child, *counterpart))
                result->AddChild(std::move(difference));
        } else {
            result->AddChild(*child);
        }
    }
    // The roots are known to match here, so no children means no difference. With a=1, b=2 in the
    // first tree and a=1, b=3 in the second, the result holds only b=2; a child found only in the
    // second tree is not reported.
    if (result->Children.empty())
        return nullptr;
    return result;
}
