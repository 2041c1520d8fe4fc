// Character filters shared by the importers, the EPUB builder, the citation
// sources and the typographic quotes. None fails and none changes its input.
#pragma once

#include <string>
#include <string_view>

namespace parvel::compile {

// The ASCII letters and digits of the text, in order, case kept.
std::string ascii_alphanumerics_only(std::string_view text);
// The ASCII digits and the letters X/x of the text, in order.
std::string isbn_chars_only(std::string_view text);
// The letters (Alphabetic) and numbers (Nd, Nl, No) of the text, case kept.
std::string keep_alphanumerics(std::string_view text);
// The full lower-case form of each letter or number, character by character
// (no context rules); everything else dropped.
std::string lowercase_alnum_key(std::string_view text);
// The longest run of letters and numbers at the start of the text.
std::string leading_alphanumerics(std::string_view text);
// The longest run of letters at the start of the text.
std::string leading_letters(std::string_view text);

}  // namespace parvel::compile
