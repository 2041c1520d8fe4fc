// Lists of imported manuscripts: plain-text list items and DOCX numbered
// paragraphs collected into editor lists, and list numbers as DOCX formats
// show them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tiptap/model.hpp"

namespace parvel::ingest {

using tiptap::TiptapNode;

// Levels deeper than this count as this level (DOCX allows 0 to 8).
inline constexpr uint64_t kMaxListLevel = 8;

struct LevelledItem {
  uint64_t level = 0;  // 0 outermost
  bool ordered = false;
  std::vector<TiptapNode> nodes;
};

// The list being collected while paragraphs are converted.
class PendingList {
 public:
  enum class Kind { None, Bullet, Ordered, Levelled };

  Kind kind() const { return kind_; }
  bool empty() const { return kind_ == Kind::None; }

  // Starts a list of this kind when none of it is pending (the caller emits a
  // pending list of another kind first).
  void add_bullet(std::vector<TiptapNode> nodes) { add_plain(Kind::Bullet, std::move(nodes)); }
  void add_ordered(std::vector<TiptapNode> nodes) { add_plain(Kind::Ordered, std::move(nodes)); }
  void add_levelled(LevelledItem item);

  // Appends the list nodes to `output`; the pending list becomes none.
  void emit(std::vector<TiptapNode>& output);
  // Emits into the node list of the innermost open container (containers[depth - 1])
  // when depth is above 0, else into `output`.
  void flush(std::vector<std::vector<TiptapNode>*>& containers, size_t depth, std::vector<TiptapNode>& output);

 private:
  void add_plain(Kind k, std::vector<TiptapNode> nodes);
  Kind kind_ = Kind::None;
  std::vector<std::vector<TiptapNode>> plain_;
  std::vector<LevelledItem> levelled_;
};

// The nesting step of a levelled list: the list that starts at `start` with
// items of `level`, and the index of the first item not taken.
std::pair<TiptapNode, size_t> build_nested_list(const std::vector<LevelledItem>& items, size_t count, size_t start,
                                                uint64_t level);

// One list number as a DOCX w:numFmt shows it ("upperLetter", "lowerRoman",
// "cardinalText", ...; anything else gives decimal digits).
std::string format_docx_list_number(uint64_t number, std::string_view format);
std::string to_roman_numeral(uint64_t number);
// English words with capitals up to 999 ("Forty-Two"); digits from 1000 on.
std::string number_in_words(uint64_t number);

}  // namespace parvel::ingest
