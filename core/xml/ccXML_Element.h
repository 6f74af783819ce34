// ccXML_Element: a node of the small XML trees the service keeps (the
// antivirus engine's file lists, the blacklist server list): a name, a text
// value and an ordered list of children that it owns. No attributes, no
// mixed content. Names compare without regard to ASCII case; a tree read by
// ccXML_Document::Load has lower-case names.
//
// Path lookup takes names separated by "/"; the first may name the element
// itself. Values also serve as numbers ("%d"), as times ("YY_MM_DD_hh_mm_ss",
// year counted from 2000, local time) and as Base64 data.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class ccXML_Element {
public:
    ccXML_Element() = default;
    explicit ccXML_Element(std::string name);
    ccXML_Element(std::string name, std::string value);
    // The value is the number in "%d" form.
    ccXML_Element(std::string name, int value);
    // The value is the time text of SetTimeValue.
    ccXML_Element(std::string name, std::time_t time);
    // Copies name, value and every descendant.
    ccXML_Element(const ccXML_Element& other);
    ccXML_Element& operator=(const ccXML_Element& other);
    ccXML_Element(ccXML_Element&&) noexcept = default;
    ccXML_Element& operator=(ccXML_Element&&) noexcept = default;
    ~ccXML_Element() = default;

    // Appends the child at the end; the element owns it from now on.
    ccXML_Element& AddChild(std::unique_ptr<ccXML_Element> child);
    ccXML_Element& AddChild(ccXML_Element child);

    // The element a path names, or null. The first name may be this
    // element's own; each further name is that of a child.
    [[nodiscard]] ccXML_Element* FindElement(std::string_view path);
    [[nodiscard]] const ccXML_Element* FindElement(std::string_view path) const;
    [[nodiscard]] ccXML_Element* Find(std::string_view path) { return FindElement(path); }
    [[nodiscard]] const ccXML_Element* Find(std::string_view path) const { return FindElement(path); }

    [[nodiscard]] std::string GetValue() const { return Value; }
    // The value as a decimal number; 0 when it is none.
    [[nodiscard]] int GetIntValue() const;
    // The value as a time; a value that is not 17 characters long gives
    // 30 November 1999, 00:00:00 local time.
    [[nodiscard]] std::time_t GetTimeValue() const;
    void SetTimeValue(std::time_t time);
    // The value decoded as Base64 up to its first "=" or first character
    // outside the alphabet: exactly the bytes the text before it holds.
    void GetBinaryValue(std::vector<std::uint8_t>& bytes) const;

    // Frees every descendant.
    void DeleteChildren() { Children.clear(); }
    // Appends a copy of every child to the target.
    void CopyChildrenTo(ccXML_Element& target) const;

    std::string Name;
    std::string Value;
    std::vector<std::unique_ptr<ccXML_Element>> Children;
};

// The parts of the first tree that are missing from the second or differ
// there: null when there are none; a copy of the whole first tree when the
// roots' names or values differ; otherwise the first root with, for each
// child, its difference against the element of the same name that
// FindElement finds in the second tree, or a copy of the child when there is
// none. Names and values compare without regard to case; neither tree is
// changed, and the result keeps the first tree's spelling.
[[nodiscard]] std::unique_ptr<ccXML_Element> XmlDifference(const ccXML_Element& first, const ccXML_Element& second);
