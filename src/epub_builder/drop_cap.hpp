// The first paragraph of a chapter: drop cap, raised cap or small-caps
// lead-in around its first letter.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "theme_config/style.hpp"

namespace parvel::epub_builder {

// A paragraph's inner markup cut around its first letter; tags + punctuation
// + letter + rest always give the markup back.
struct DropCapSplit {
  std::string tags;         // the start tags that open the markup
  std::string punctuation;  // opening quotation marks and dashes, as written
  std::string letter;       // the first letter, a reference decoded (UTF-8)
  std::string rest;         // everything after it
  bool operator==(const DropCapSplit&) const = default;
};

// The split; with no letter to take, everything is in `rest`.
DropCapSplit split_drop_cap_letter(std::string_view fragment);

// The end tags of the start tags in the markup, innermost first; none when it
// holds an end tag, a self-closing or void tag, or an unclosed "<".
std::optional<std::string> closing_tags_for_open_prefix(std::string_view prefix);

// The first paragraph element; `plain` writes it without drop cap, raised cap
// or lead-in.
std::string write_first_paragraph(std::string_view markup, const theme_config::ProjectStyleConfig& style,
                                  bool plain);

}  // namespace parvel::epub_builder
