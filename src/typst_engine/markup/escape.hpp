// Escapes for user text and style values that go into Typst markup, and the
// one number form of generated markup.
//
// Text reaches a source in four places, each with its own escape:
//   inside a string  "..."      typst_string_escape
//   in content       [...]      escape_markup_text (typst_escape is the same)
//   in a comment     // ...     typst_comment_text
//   a colour         rgb("...") typst_colour_hex
// Nothing here fails: every text has an escaped form.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace parvel::typst_markup {

// Backslashes doubled, then double quotes preceded by a backslash.
std::string typst_string_escape(std::string_view text);

// A backslash before each of \ # @ $ * _ ` ~ < > [ ], before a "/" that
// starts "//" or "/*", and before what would begin a heading, list, term or
// numbered item at the start of the text or of a line ("=", "-", "+", "/"
// followed by a blank or the end, and the "." of a digit run followed by a
// blank or the end). Other characters are kept as they are.
std::string escape_markup_text(std::string_view text);
// Short content texts (titles, author, running heads): the same escape.
std::string typst_escape(std::string_view text);

// Text for a "//" comment: every line break (LF, CR, VT, FF, U+0085, U+2028,
// U+2029) becomes a blank, so the text cannot end the comment.
std::string typst_comment_text(std::string_view text);

// A font family name for use between the double quotes of a Typst string.
std::string typst_family_text(std::string_view name);

// Hex digits for rgb("..."): leading "#" removed; three or six hex digits are
// kept as written, anything else gives `fallback` (hex digits without "#").
std::string typst_colour_hex(std::string_view colour, std::string_view fallback);
// The same with an alpha pair appended ("0f"); three digits are widened to six.
std::string typst_colour_hex_alpha(std::string_view colour, std::string_view alpha, std::string_view fallback);
// Whether the text is a colour typst_colour_hex keeps (after its "#").
bool is_hex_colour(std::string_view colour);

inline constexpr std::string_view kWhiteHex = "FFFFFF";
inline constexpr std::string_view kBlackHex = "000000";

// Numbers in generated markup. Without a precision: the shortest plain
// decimal that reads back as the same 32-bit float (1 gives "1", 0.8 gives
// "0.8"); with one: exactly that many decimals of the 32-bit value. Not-a-
// number and infinities are written as 0.
std::string typst_number(float value);
std::string typst_number(float value, int precision);

}  // namespace parvel::typst_markup
