// An SVG drawing written anew for an e-book: nothing of the source passes
// unread. The drawing is read into a tree of its own and written back from
// that tree through a table of SVG 1.1 as e-book checkers know it: the
// elements, the children each may hold where it stands, the attributes each
// may carry and the values those may take. Everything else (another
// language's elements and attributes, a <text> inside a <text>,
// <foreignObject>, scripts, links, animation, comments, the document type
// and what its entities declared) is left out. Ids become XML names, the
// same in every reference to them (href="#x", url(#x), "#x" in the drawing's
// style sheet), and each stands once.
//
// What was left out is noted: when it drew something (a shape, a text, a
// picture, a group holding them), the rewritten drawing would look
// different, and the caller draws the source instead.
#pragma once

#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace parvel::platform {

struct SvgRewrite {
  std::string svg;  // the drawing, UTF-8, with its XML declaration
  // The first drawing content left out ("the element \"foreignObject\""),
  // empty when the rewrite draws as the source does.
  std::string lost;
};

// The drawing written anew; fails with a few words when it is no
// well-formed XML ("it is not well-formed XML (...)") or its root is no
// SVG element.
Result<SvgRewrite> rewrite_svg(std::string_view bytes);

// ---- The table, for checks of what the rewrite writes ----

// The element may stand inside the parent.
bool svg_child_allowed(std::string_view parent, std::string_view child);
// The element may carry the attribute ("xlink:href" and "xml:space" by
// those names) with this value, as the rewrite writes it.
bool svg_attribute_allowed(std::string_view element, std::string_view attribute, std::string_view value);
// The element holds character data.
bool svg_holds_text(std::string_view element);
// An id as the rewrite writes it: letters, digits, '_' and '-', beginning
// with a letter or '_', so it is an XML name and a CSS name both.
bool svg_written_id(std::string_view id);

}  // namespace parvel::platform
