// Regular expressions over Unicode text (ICU): the importers' patterns need
// Unicode classes (\d, \s, \b), which RE2 keeps to ASCII. A pattern is
// compiled once, on first use, and shared by every thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parvel::ingest {

class TextPattern {
 public:
  // An invalid pattern is a programming error: it matches nothing.
  explicit TextPattern(std::string_view pattern);
  ~TextPattern();
  TextPattern(const TextPattern&) = delete;
  TextPattern& operator=(const TextPattern&) = delete;

  // The whole text matches: the groups (0 is the whole match); a group that
  // took no part is none.
  std::optional<std::vector<std::optional<std::string>>> match(std::string_view text) const;
  // The text begins with a match.
  bool matches_start(std::string_view text) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The block markers of the program's own text exports ("[Verse] text"):
// group 1 the type, group 2 the rest.
const TextPattern& block_marker_pattern();
// A plain-text list item: groups 1 and 2 the bullet and its text, or groups
// 3 and 4 the number or letter and its text.
const TextPattern& list_item_pattern();

}  // namespace parvel::ingest
