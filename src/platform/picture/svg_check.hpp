// What makes an SVG picture unsafe to carry into a book: a document type
// (entities), a script, an event attribute, a reference to anything outside
// the picture itself (an address, a file, a style sheet), or embedded markup
// of another language.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace parvel::platform {

// Why the SVG cannot be used, in a few words ("it holds a script"), or none
// when it is a plain, self-contained drawing.
std::optional<std::string> svg_refusal(std::string_view bytes);

// The drawing without its document type declaration when that declares
// nothing of its own and only names a published document type (as graphviz
// and diagram editors write it: no entities, nothing read from elsewhere);
// none when it has no declaration, or one with definitions.
std::optional<std::string> svg_without_doctype(std::string_view bytes);

// The drawing as it may be carried: without a declaration that only names
// a published document type (see above), and fails with `svg_refusal`'s
// words when it cannot be carried at all.
Result<std::string> checked_svg(std::string_view bytes);

// The refusal of a picture that would need more than the decoder allows,
// from its header's size: a sentence for the writer, or none.
std::optional<std::string> oversized_picture_refusal(std::string_view bytes);

}  // namespace parvel::platform
