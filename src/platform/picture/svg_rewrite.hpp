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

// ---- The one guard of every door a drawing comes in by ----

// A drawing as the book keeps it, whichever way it comes (an import, an
// upload, a picture going into an e-book): the rewrite above when it draws
// as the source does, else a PNG drawn from the rewrite, 1,600 pixels on its
// long side (the source itself is never drawn: the rewrite leaves nothing
// outside the drawing to read).
struct KeptDrawing {
  std::string bytes;  // the SVG, or the PNG when drawn
  bool drawn = false;
  std::string lost;   // what the rewrite left out, when drawn
  uint32_t width = 0, height = 0;  // the drawing's own size in pixels, when drawn
};
// Fails with a few words when the bytes are no drawing, or when what the
// rewrite keeps of one cannot be drawn.
Result<KeptDrawing> kept_drawing(std::string_view bytes);

// A drawing drawn as a PNG of `long_side` pixels on its long side, with the
// drawing's own size in pixels. Only for a drawing the rewrite wrote.
struct DrawnDrawing {
  std::string png;
  uint32_t width = 0, height = 0;
};
Result<DrawnDrawing> draw_rewritten_svg(std::string_view svg, double long_side = 1600.0);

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
