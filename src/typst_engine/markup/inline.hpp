// The inline level of the typeset markup: a text node with its marks.
//
// Text is never placed in markup mode: every text node becomes
// "#text(\"...\")" with the text escaped for the string, so only the
// backslash and the double quote need escaping. Code-marked text is set raw.
#pragma once

#include <string>
#include <vector>

#include "tiptap/model.hpp"

namespace parvel::typst_markup {

// The node's text with its marks. A code mark sets the text between
// backticks (or as #raw("...") when it holds a backtick) and is not applied
// again as a mark.
std::string typst_text(const tiptap::TiptapNode& node);

// Wraps the markup in each mark in turn, the last mark outermost: bold,
// italic, underline, strike, subscript, superscript, code, links (internal
// links through this build's link labels) and languages; other marks, and
// links or languages that cannot be written, leave the content as it is.
std::string apply_marks(std::string body, const std::vector<tiptap::TiptapMark>& marks);

}  // namespace parvel::typst_markup
