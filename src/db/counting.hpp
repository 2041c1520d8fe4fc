// Counting the words, characters and pasted words of a document's content,
// and keeping the stored `document_stats` rows in line with those rules.
//
// Counting rules (one set wherever the program counts):
// - text nodes that follow each other join (a word split by a mark is one word);
// - blocks are separated by a space in the word texts only;
// - every node without content (hard break, image, footnote reference, empty
//   paragraph) counts one character and separates words;
// - a word is a piece between U+0020 spaces that holds something besides
//   Unicode white space; characters are Unicode code points.
// Whether footnote bodies count is a property of the project (its
// `count_footnotes` setting), passed in explicitly.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/sqlite.hpp"
#include "json/value.hpp"
#include "platform/result.hpp"

namespace parvel::db {

struct ContentCounts {
  int64_t words = 0;
  int64_t chars = 0;
  int64_t pasted_words = 0;
  bool operator==(const ContentCounts&) const = default;
};

struct TextCounts {
  int64_t words = 0;
  int64_t chars = 0;
  bool operator==(const TextCounts&) const = default;
};

// Counts a stored content (document JSON text). Content that is not JSON
// counts 0, 0, 0. Never fails.
ContentCounts count_document_content(std::string_view stored_content, bool count_footnotes);
// The same, with the connection's count-footnotes setting.
inline ContentCounts count_document_content(const Connection& conn, std::string_view content) {
  return count_document_content(content, conn.count_footnotes());
}

// Counts an already parsed document in the interface's form (pasted text as
// marks).
ContentCounts count_document_value(const json::Value& doc, bool count_footnotes);

// Counts a plain text: tabs, line feeds and carriage returns separate words;
// characters are code points other than line feed and carriage return.
TextCounts count_words_in_text(std::string_view text);

// Words of a text split at U+0020 (a piece counts when it holds anything but
// Unicode white space).
int64_t count_space_separated_words(std::string_view text);

// Document types that never count toward the day or the Draft totals.
bool is_uncounted_doc_type(std::string_view doc_type);

// Inserts `document_stats` rows for counted documents that have none.
Status ensure_document_stats(Connection& conn);
// Recounts every document that has a stats row and rewrites the rows whose
// counts differ, in one transaction. With a date, the difference in words is
// added to that day's baseline of each changed document, so the day's words
// written stay as they were.
Status recount_document_stats(Connection& conn, const std::optional<std::string>& date);

}  // namespace parvel::db
