// UTF-8 helpers over ICU's character properties: white space, letters,
// digits and lower-casing as the document code needs them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/utf8.hpp"

namespace parvel::tiptap::uni {

// Decodes the code point at s[i] and advances i. Malformed bytes decode as
// U+FFFD, one byte at a time, so the walk always ends.
char32_t next_cp(std::string_view s, size_t& i);
// The code point that ends at s[end) (end > 0); start receives its offset.
char32_t prev_cp(std::string_view s, size_t end, size_t& start);
// Appends the UTF-8 bytes of one code point.
using ::parvel::platform::append_utf8;

// Unicode White_Space property.
bool is_white_space(char32_t c);
// Unicode Alphabetic property.
bool is_alphabetic(char32_t c);
// Alphabetic, or a number (general categories Nd, Nl, No).
bool is_alphanumeric(char32_t c);

std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);
// Removes trailing white space in place; returns whether anything went.
bool trim_end_in_place(std::string& s);
bool ends_with_white_space(std::string_view s);
bool starts_with_white_space(std::string_view s);

// Number of code points (not bytes, not UTF-16 units).
size_t count_code_points(std::string_view s);
// Byte offset of the code point with index cp (clamped to s.size()).
size_t byte_offset_of_cp(std::string_view s, size_t cp);

// Full Unicode lower-casing (root locale).
std::string to_lower(std::string_view s);
// The full upper-case mapping of one character ("ß" gives "SS").
std::string upper_case_of(char32_t c);

// Words separated by runs of white space, joined with single spaces.
std::string join_words(std::string_view s);

}  // namespace parvel::tiptap::uni
