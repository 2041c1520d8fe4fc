// Unicode text helpers over UTF-8 strings (ICU underneath).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace parvel::platform {

// The text with every ill-formed UTF-8 sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

// Whether the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// The byte index where the first ill-formed UTF-8 sequence starts, or none.
std::optional<size_t> invalid_utf8_offset(std::string_view bytes);

// The UTF-8 decoder's message for ill-formed bytes at that index.
std::string invalid_utf8_message(size_t offset);

// Lower-cases with the full Unicode mapping (one character may become several,
// e.g. "İ" becomes "i̇"; a final capital sigma becomes "ς"), without any
// language tailoring. Ill-formed input is first repaired with U+FFFD.
std::string to_lower_full(std::string_view utf8);

}  // namespace parvel::platform
