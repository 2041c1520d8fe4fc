// Text for counting: words, characters and pasted words of stored content.
// The project database calls these on every save.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "json/value.hpp"

namespace parvel::tiptap {

// Three texts gathered by collect_doc_text_json: words are counted in
// word_text, characters in char_text, and own_text is word_text with every
// pasted run replaced by one space.
struct DocTextParts {
  std::string word_text;
  std::string char_text;
  std::string own_text;
};

// Walks one node of a document JSON value. Start with the root document, empty
// parts and separator = true.
void collect_doc_text_json(const json::Value& node, DocTextParts& parts, bool& separator);

// Pieces of the text split at U+0020 that are not empty after trimming white
// space.
uint64_t count_words(std::string_view word_text);
// Unicode characters (code points).
uint64_t count_chars(std::string_view char_text);

struct DocTextCounts {
  uint64_t words = 0;
  uint64_t chars = 0;
  uint64_t pasted_words = 0;
  bool operator==(const DocTextCounts&) const = default;
};

// Counts from collected parts (pasted words never below 0).
DocTextCounts count_doc_text(const DocTextParts& parts);

// Whether the node carries a "pasted" mark.
bool has_pasted_mark(const json::Value& node);
// Collects from the root document value and counts.
DocTextCounts count_doc_value(const json::Value& root);

// Process-wide switch: whether footnote bodies count. On by default.
void set_count_footnotes(bool enabled);
bool count_footnotes();

}  // namespace parvel::tiptap
