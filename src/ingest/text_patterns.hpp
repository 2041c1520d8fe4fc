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

}  // namespace parvel::ingest
