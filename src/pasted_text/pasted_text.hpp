// Pasted text in storage: "pasted" marks on text runs are stored collapsed
// into one `pastedText` attribute per text block ({"len":N,"at":[[s,e],...]}),
// offsets in code points, and expanded back into marks when read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"

namespace parvel::pasted_text {

struct PastedRange {
  uint64_t start = 0;
  uint64_t end = 0;
  bool has_position = false;
  uint64_t position = 0;
  bool operator==(const PastedRange&) const = default;
};

// Content on its way into storage; the same text when nothing collapses.
std::string collapse_pasted_text(std::string_view content);
// Content on its way out of storage; the same text when there is no
// "pastedText" in it.
std::string expand_pasted_text(std::string_view content);

// In-place forms on a parsed node.
bool collapse_pasted_marks(json::Value& node);
void expand_pasted_ranges(json::Value& node);

// Code points of a text node's text; 1 for any other node.
uint64_t inline_length(const json::Value& node);
// Valid ranges of an `at` value (nullptr: none) for a block of the given length.
std::vector<PastedRange> parse_pasted_ranges(const json::Value* at, uint64_t block_len);

}  // namespace parvel::pasted_text
