/*
 * Reads language tags into a lower-case language and an optional upper-case region, and lists the
 * headings of a document with their labels. The display form is built from the parsed tag, so both
 * accept the same input. The two-letter code is read on its own and falls back to English instead
 * of failing.
 */
#include "typst_engine/markup/language.hpp"

#include "tiptap/unicode.hpp"

namespace parvel::typst_markup {

namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool is_separator(char c) { return c == '-' || c == '_'; }

bool all_of(std::string_view s, bool (*pred)(char)) {
  for (char c : s) {
    if (!pred(c)) return false;
  }
  return true;
}

}  // namespace

std::optional<LanguageTag> parse_language_tag(std::string_view text) {
  if (text.size() == 4) {
    std::string lower;
    for (char c : text) lower += ascii_lower(c);
    if (lower == "none") return std::nullopt;
  }
  size_t sep = 0;
  while (sep < text.size() && !is_separator(text[sep])) ++sep;
  std::string language;
  for (char c : text.substr(0, sep)) language += ascii_lower(c);
  // Two or three ASCII letters are required; anything else rejects the whole tag, whatever follows
  // the separator.
  if (language.size() < 2 || language.size() > 3 || !all_of(language, is_ascii_letter)) return std::nullopt;
  LanguageTag tag{std::move(language), std::nullopt};
  if (sep >= text.size()) return tag;
  std::string_view rest = text.substr(sep + 1);
  size_t end = 0;
  while (end < rest.size() && !is_separator(rest[end])) ++end;
  std::string region;
  for (char c : rest.substr(0, end)) region += ascii_upper(c);
  // Only the part right after the language is considered: "pt_br" gives region "BR" and "es-419"
  // gives "419". Any other form, as in "zh-Hant" or "en-", drops the region but keeps the
  // language.
  if ((region.size() == 2 && all_of(region, is_ascii_letter)) || (region.size() == 3 && all_of(region, is_ascii_digit)))
    tag.region = std::move(region);
  return tag;
}

std::optional<std::string> language_tag_display(std::string_view text) {
  auto tag = parse_language_tag(text);
  if (!tag) return std::nullopt;
  if (!tag->region) return tag->language;
  return tag->language + "-" + *tag->region;
}

std::vector<HeadingEntry> collect_heading_entries(const tiptap::TiptapDoc& doc) {
  std::vector<HeadingEntry> out;
  size_t count = 0;
  for (const auto& node : doc.content) {
    // Counts every top-level node, heading or not, to agree with the position + 1 of
    // typst_tls_set_heading_label: a heading that is the third node is "h-3" even if it is the
    // first heading.
    ++count;
    auto level = node.heading_level();
    if (!level) continue;
    std::string text;
    node.append_plain_text(text);
    std::string_view trimmed = tiptap::uni::trim(text);
    // A blank heading is left out of the list but has been counted, so later labels do not shift.
    if (trimmed.empty()) continue;
    out.push_back(HeadingEntry{std::string(trimmed), "h-" + std::to_string(count), *level});
  }
  return out;
}

std::string language_code(std::string_view language) {
  std::string_view t = tiptap::uni::trim(language);
  // Looks at the first two characters alone: "EN-us" gives "en", and a text that is blank or one
  // letter long gets the default.
  if (t.size() >= 2 && is_ascii_letter(t[0]) && is_ascii_letter(t[1])) {
    return std::string{ascii_lower(t[0]), ascii_lower(t[1])};
  }
  return "en";
}

}  // namespace parvel::typst_markup
