// Soft hyphens ("&#173;") in XHTML the builder has already escaped: a
// language-independent pass that breaks long words every six letters (the
// Kindle pages), and the syllable breaks of a pattern dictionary for
// headings. Markup and character references are never split.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace parvel::epub_builder {

inline constexpr std::string_view kSoftHyphen = "&#173;";

// A soft hyphen after every sixth letter of each word of 11 letters or more
// outside tags and references. A word is a run of alphabetic characters,
// counted in code points.
std::string insert_soft_hyphens_html(std::string_view html);

// A loaded hyphenation dictionary with its own least letters before the
// first and after the last break.
class HyphenLanguage {
 public:
  struct Dict;
  explicit HyphenLanguage(std::shared_ptr<Dict> dict) : dict_(std::move(dict)) {}
  // The syllables of a word, joined with soft hyphens; the word unchanged when
  // the patterns allow no break.
  std::string hyphenate(std::string_view word) const;

 private:
  std::shared_ptr<Dict> dict_;
};

// The dictionary for a language tag or code ("de", "pt-BR", "en"), from the
// pattern files the system holds, read once per process when a word first
// needs it; none when there are no patterns for the language (the text then
// stays unhyphenated, as it does when the file cannot be read).
std::optional<HyphenLanguage> hyphen_language_for(std::string_view language);

// Appends the word to the output, through the syllable breaks when it has
// more letters than `min_chars`, and empties the word.
void flush_hyphenated_word(std::string& word, std::string& out, const HyphenLanguage& language, size_t min_chars);

}  // namespace parvel::epub_builder
