// Replacing every occurrence of a text in place.
#pragma once

#include <string>
#include <string_view>

namespace parvel::platform {

// Every occurrence of `from` (not empty) replaced by `to`, left to right; a
// replacement is not searched again.
inline void replace_all(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace parvel::platform
