#include "pasted_text/pasted_text.hpp"

#include <algorithm>

#include "tiptap/unicode.hpp"
#include "tiptap/walkers.hpp"

namespace parvel::pasted_text {

namespace uni = tiptap::uni;

namespace {

constexpr int kMaxDepth = 400;

bool is_text_node(const json::Value& v) {
  const json::Value* t = v.find("type");
  return t && t->is_string() && t->as_string() == "text";
}

bool has_text_child(const json::Array& content) {
  for (const auto& c : content)
    if (is_text_node(c)) return true;
  return false;
}

bool collapse_rec(json::Value& node, int depth) {
  if (depth > kMaxDepth || !node.is_object()) return false;
  json::Value* content = node.find("content");
  if (!content || !content->is_array()) return false;
  json::Array& kids = content->as_array();
  if (!has_text_child(kids)) {
    bool changed = false;
    for (auto& k : kids) changed |= collapse_rec(k, depth + 1);
    return changed;
  }
  bool changed = false;
  uint64_t offset = 0;
  std::vector<PastedRange> ranges;
  for (auto& el : kids) {
    uint64_t len = inline_length(el);
    json::Value* marks = el.find("marks");
    if (marks && marks->is_array()) {
      json::Array& ms = marks->as_array();
      size_t first = ms.size();
      for (size_t i = 0; i < ms.size(); ++i) {
        const json::Value* t = ms[i].find("type");
        if (t && t->is_string() && t->as_string() == "pasted") {
          first = i;
          break;
        }
      }
      bool has_position = first < ms.size() && first + 1 != ms.size();
      size_t removed = tiptap::strip_pasted_marks(ms);
      if (removed > 0) {
        if (ms.empty()) el.as_object().erase("marks");
        changed = true;
        if (len > 0) {
          PastedRange* last = ranges.empty() ? nullptr : &ranges.back();
          bool joins = last && last->end == offset &&
                       ((!last->has_position && !has_position) ||
                        (last->has_position && has_position && last->position == first));
          if (joins)
            last->end += len;
          else
            ranges.push_back({offset, offset + len, has_position, has_position ? first : 0});
        }
      }
    }
    offset += len;
  }
  if (!ranges.empty()) {
    json::Value* attrs = node.find("attrs");
    if (!attrs) attrs = &node.as_object().push_unique("attrs", json::Value::object());
    if (!attrs->is_object()) *attrs = json::Value::object();
    json::Array at;
    at.reserve(ranges.size());
    for (const auto& r : ranges) {
      json::Array one{json::Value(r.start), json::Value(r.end)};
      if (r.has_position) one.push_back(json::Value(r.position));
      at.push_back(json::Value(std::move(one)));
    }
    json::Object pt;
    pt.push_unique("len", json::Value(offset));
    pt.push_unique("at", json::Value(std::move(at)));
    attrs->as_object().set("pastedText", json::Value(std::move(pt)));
  }
  return changed;
}

// A copy of the text node holding the code points [p, q) of its text.
json::Value piece_of(const json::Value& el, std::string_view text, uint64_t p, uint64_t q,
                     const PastedRange* range) {
  size_t bp = uni::byte_offset_of_cp(text, p);
  size_t bq = bp + uni::byte_offset_of_cp(text.substr(bp), q - p);
  json::Value piece_text(std::string(text.substr(bp, bq - bp)));
  const json::Object& src = el.as_object();
  if (!range) {
    json::Object o;
    o.reserve(src.size());
    for (const auto& [k, v] : src) o.push_unique(k, k == "text" ? piece_text : v);
    return json::Value(std::move(o));
  }
  json::Array marks;
  if (const json::Value* m = src.find("marks"); m && m->is_array()) marks = m->as_array();
  json::Object pasted;
  pasted.push_unique("type", json::Value("pasted"));
  if (range->has_position && range->position < marks.size())
    marks.insert(marks.begin() + static_cast<std::ptrdiff_t>(range->position), json::Value(std::move(pasted)));
  else
    marks.push_back(json::Value(std::move(pasted)));
  json::Object o;
  o.reserve(src.size() + 2);
  const json::Value* type = src.find("type");
  o.push_unique("type", type ? *type : json::Value("text"));
  o.push_unique("marks", json::Value(std::move(marks)));
  o.push_unique("text", std::move(piece_text));
  for (const auto& [k, v] : src)
    if (k != "type" && k != "marks" && k != "text") o.push_unique(k, v);
  return json::Value(std::move(o));
}

void expand_rec(json::Value& node, int depth) {
  if (depth > kMaxDepth || !node.is_object()) return;
  std::optional<json::Value> stored;
  if (json::Value* attrs = node.find("attrs"); attrs && attrs->is_object()) {
    if (json::Value* pt = attrs->find("pastedText")) {
      stored = std::move(*pt);
      attrs->as_object().erase("pastedText");
      if (attrs->as_object().empty()) node.as_object().erase("attrs");
    }
  }
  json::Value* content = node.find("content");
  if (!content || !content->is_array()) return;
  json::Array& kids = content->as_array();
  if (!kids.empty() && !has_text_child(kids)) {
    for (auto& k : kids) expand_rec(k, depth + 1);
    return;
  }
  if (!stored || kids.empty()) return;
  uint64_t block_len = 0;
  for (const auto& k : kids) block_len += inline_length(k);
  const json::Value* len = stored->find("len");
  if (!len || !len->is_u64() || len->as_u64() != block_len) return;
  std::vector<PastedRange> ranges = parse_pasted_ranges(stored->find("at"), block_len);
  if (ranges.empty()) return;
  json::Array rebuilt;
  rebuilt.reserve(kids.size() + ranges.size() * 2);
  uint64_t offset = 0;
  std::vector<uint64_t> cuts;
  for (auto& el : kids) {
    uint64_t L = inline_length(el);
    if (!is_text_node(el) || L == 0) {
      rebuilt.push_back(std::move(el));
      offset += L;
      continue;
    }
    cuts.clear();
    cuts.push_back(0);
    cuts.push_back(L);
    for (const auto& r : ranges) {
      if (r.start > offset && r.start < offset + L) cuts.push_back(r.start - offset);
      if (r.end > offset && r.end < offset + L) cuts.push_back(r.end - offset);
    }
    std::sort(cuts.begin(), cuts.end());
    tiptap::dedup_split_points(cuts);
    const std::string& text = el.find("text")->as_string();
    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
      uint64_t p = cuts[i], q = cuts[i + 1];
      const PastedRange* cover = nullptr;
      for (const auto& r : ranges)
        if (r.start <= offset + p && offset + q <= r.end) {
          cover = &r;
          break;
        }
      rebuilt.push_back(piece_of(el, text, p, q, cover));
    }
    offset += L;
  }
  kids = std::move(rebuilt);
}

}  // namespace

uint64_t inline_length(const json::Value& node) {
  if (!is_text_node(node)) return 1;
  const json::Value* t = node.find("text");
  if (!t || !t->is_string()) return 0;
  return uni::count_code_points(t->as_string());
}

std::vector<PastedRange> parse_pasted_ranges(const json::Value* at, uint64_t block_len) {
  std::vector<PastedRange> out;
  if (!at || !at->is_array()) return out;
  for (const auto& e : at->as_array()) {
    if (!e.is_array()) continue;
    const json::Array& a = e.as_array();
    if (a.size() < 2 || !a[0].is_u64() || !a[1].is_u64()) continue;
    uint64_t s = a[0].as_u64(), en = a[1].as_u64();
    if (!(s < en && en <= block_len)) continue;
    PastedRange r{s, en, false, 0};
    if (a.size() >= 3 && a[2].is_u64()) {
      r.has_position = true;
      r.position = a[2].as_u64();
    }
    out.push_back(r);
  }
  return out;
}

bool collapse_pasted_marks(json::Value& node) { return collapse_rec(node, 0); }
void expand_pasted_ranges(json::Value& node) { expand_rec(node, 0); }

std::string collapse_pasted_text(std::string_view content) {
  if (content.find("\"pasted\"") == std::string_view::npos) return std::string(content);
  Result<json::Value> root = json::parse(content);
  if (!root.ok()) return std::string(content);
  if (!collapse_pasted_marks(*root)) return std::string(content);
  return json::to_string(*root);
}

std::string expand_pasted_text(std::string_view content) {
  if (content.find("\"pastedText\"") == std::string_view::npos) return std::string(content);
  Result<json::Value> root = json::parse(content);
  if (!root.ok()) return std::string(content);
  expand_pasted_ranges(*root);
  return json::to_string(*root);
}

}  // namespace parvel::pasted_text
