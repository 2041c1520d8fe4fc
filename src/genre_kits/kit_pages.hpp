// A kit's "front-matter.md" and "back-matter.md": one page per "## Label:
// Title" section, its text made into document JSON and its "> " lines kept
// apart as guidance for the writer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace parvel::genre_kits {

struct KitPage {
  std::string title;
  std::string content;   // document JSON
  std::string guidance;  // paragraphs separated by an empty line
  std::string kind;      // a document type: "title_page", "copyright", ...
  bool operator==(const KitPage&) const = default;
};

// The pages for the variant with this key, in file order. Errors:
// "page heading \"<text>\"" (no colon), "page type \"<label>\"".
Result<std::vector<KitPage>> parse_kit_pages(std::string_view text, std::string_view variant_key);

// Adds the pending guidance lines to `guidance` as paragraphs, leaving out
// "Builder note" paragraphs and the "Guidance (delete this block):" lead.
void flush_kit_guidance(std::vector<std::string>& pending, std::string& guidance);

// Two blanks (a Markdown hard break) at the end of every short line that is
// followed by another line of text, outside lists and headings.
std::string add_kit_hard_breaks(std::string_view text);

}  // namespace parvel::genre_kits
