// Style-sheet pieces of the EPUB that stand on their own: the pruning of
// @font-face rules whose files are not packed, and the checks that keep
// style texts from other people's presets, templates and theme archives
// from ending a declaration, a rule or the style element early.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace parvel::epub_builder {

// Drops the @font-face rules none of whose "url('../fonts/NAME')" files is
// packed, and the src lines of missing files from the rules that stay (the
// src list is repaired: a fallback line inherits "src: ", a list whose last
// entry went ends with ";").
std::string prune_font_faces(std::string_view css, const std::set<std::string, std::less<>>& packed);

// A colour text as stored when it is "#" with 3, 4, 6 or 8 hex digits, a
// name of ASCII letters, or rgb(/rgba(/hsl(/hsla( with digits, ".", ",",
// "%", "/" and spaces up to the closing ")"; otherwise the fallback.
std::string css_colour_or(std::string_view colour, std::string_view fallback);

// An alignment text as stored when it is made only of ASCII letters and
// "-"; otherwise the fallback.
std::string css_keyword_or(std::string_view keyword, std::string_view fallback);

// A family name for a CSS quoted string: quotes, backslash, angle brackets,
// "&", braces, ";", "," and control characters as CSS escapes ("\27 ",
// "\3c ", "\7d "). The string ends where it should, the text may stand in a
// style attribute or a style element of an XHTML page, and the plain text
// passes over the sheet (font-face pruning, the right-to-left rewrite) see
// the name as one opaque word.
std::string css_string_text(std::string_view name);

// Numbers in the EPUB's style sheet and page markup. Plainly: the shortest
// decimal text that reads back as the same 32-bit float, without exponent
// or fraction part for whole numbers ("11", "1.2", "0.6"). To `decimals`:
// exactly that many fraction digits of the stored value, ties to even
// (0.125 gives "0.12"). Not-a-number and infinities are written as 0.
std::string css_number(float value);
std::string css_number(float value, int decimals);

}  // namespace parvel::epub_builder
