// Language tags as users write them (en, en-US, pt_BR, fr-ca) and the
// headings of a document with the ids that contents pages and navigation
// link to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tiptap/model.hpp"

namespace parvel::typst_markup {

struct LanguageTag {
  std::string language;               // two or three lower-case ASCII letters
  std::optional<std::string> region;  // two upper-case letters or three digits
  bool operator==(const LanguageTag&) const = default;
};

// The language part (before the first "-" or "_") and the region part (up to
// the next separator); "none" in any case, an empty or malformed language
// give none; a malformed region is dropped.
std::optional<LanguageTag> parse_language_tag(std::string_view text);
// "pt-BR", "fr"; none when the tag does not parse.
std::optional<std::string> language_tag_display(std::string_view text);

struct HeadingEntry {
  std::string text;  // plain text, trimmed
  std::string id;    // "h-" and the node's 1-based top-level position
  uint8_t level = 2;
  bool operator==(const HeadingEntry&) const = default;
};

// The headings among the document's top-level nodes, in order; every node
// counts for the numbering, and headings without text are left out.
std::vector<HeadingEntry> collect_heading_entries(const tiptap::TiptapDoc& doc);

// The two-letter code of a book language: the first two characters of the
// trimmed text lower-cased when both are ASCII letters, else "en".
std::string language_code(std::string_view language);

}  // namespace parvel::typst_markup
