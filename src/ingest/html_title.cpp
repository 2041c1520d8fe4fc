#include "ingest/html_title.hpp"

#include "platform/ascii.hpp"
#include "tiptap/unicode.hpp"

namespace parvel::ingest {

namespace {
// Offset of the first occurrence of an ASCII needle, letters compared without
// case, at or after `from`.
size_t find_ascii_nocase(std::string_view hay, std::string_view needle, size_t from) {
  if (needle.size() > hay.size()) return std::string_view::npos;
  for (size_t i = from; i + needle.size() <= hay.size(); ++i)
    if (platform::ascii_iequal(hay.substr(i, needle.size()), needle)) return i;
  return std::string_view::npos;
}
}  // namespace

std::optional<std::string> extract_html_title(std::string_view html) {
  const size_t open = find_ascii_nocase(html, "<title", 0);
  if (open == std::string_view::npos) return std::nullopt;
  const size_t gt = html.find('>', open);
  if (gt == std::string_view::npos) return std::nullopt;
  const size_t close = find_ascii_nocase(html, "</title>", gt + 1);
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view t = tiptap::uni::trim(html.substr(gt + 1, close - gt - 1));
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

}  // namespace parvel::ingest
