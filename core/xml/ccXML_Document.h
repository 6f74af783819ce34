// ccXML_Document: the root of an XML tree file. Save writes the fixed
// declaration line, then one element per line at two spaces of indent per
// level, CR LF after each line, into a temporary file that replaces the
// target only when complete. "&", "<" and ">" in names and values are
// written as "&amp;", "&lt;" and "&gt;" and read back as they were; a bare
// "&" of an older file reads as itself.
//
// Load accepts what Save writes: element tags and text, no attributes,
// comments or self-closing tags. Names are lower-cased, a value loses its
// line breaks and the white space at its ends. Elements nested deeper than
// kMaxXmlDepth fail the load (the files come from an update server), as does
// any premature end; what was read until then stays in the tree.
#pragma once

#include "core/xml/ccXML_Element.h"

#include <string>

inline constexpr int kMaxXmlDepth = 64;

class ccXML_Document : public ccXML_Element {
public:
    using ccXML_Element::ccXML_Element;

    // Reads the file into this root (which is not emptied first).
    [[nodiscard]] bool Load(const std::string& path);
    // Writes the tree; false when the file cannot be written.
    [[nodiscard]] bool Save(const std::string& path) const;

    // Why the last Load or Save failed.
    [[nodiscard]] const std::string& ErrorText() const { return m_error; }

private:
    mutable std::string m_error;
};
