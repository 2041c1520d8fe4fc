#include "tiptap/walkers.hpp"

#include <random>

#include "tiptap/unicode.hpp"

namespace parvel::tiptap {

namespace {

constexpr int kMaxWalkDepth = 400;
// Footnote bodies are documents inside texts; bound how deep we re-enter them.
constexpr int kMaxNoteNesting = 32;

const std::string* type_of(const json::Value& v) {
  const json::Value* t = v.find("type");
  return t ? t->if_string() : nullptr;
}

bool type_is(const json::Value& v, std::string_view t) {
  const std::string* s = type_of(v);
  return s && *s == t;
}

json::Value* note_content(json::Value& node) {
  json::Value* attrs = node.find("attrs");
  if (!attrs || !attrs->is_object()) return nullptr;
  return attrs->find("noteContent");
}

// ---- Comment ids ----

void remap_rec(json::Value& v, CommentIdMap& map, int depth, int notes);

// Remaps anchors inside a footnote body; rewrites the body only when an id
// changed, so an untouched body stays byte for byte.
void remap_note_body(json::Value& node, CommentIdMap& map, int depth, int notes) {
  if (notes >= kMaxNoteNesting || !type_is(node, "footnoteRef")) return;
  json::Value* nc = note_content(node);
  if (!nc || !nc->is_string() || nc->as_string().find("commentId") == std::string::npos) return;
  Result<json::Value> body = json::parse(nc->as_string());
  if (!body.ok()) return;
  json::Value before = *body;
  remap_rec(*body, map, depth + 1, notes + 1);
  if (*body != before) *nc = json::Value(json::to_string(*body));
}

void remap_rec(json::Value& v, CommentIdMap& map, int depth, int notes) {
  if (depth > kMaxWalkDepth) return;
  if (v.is_array()) {
    for (auto& e : v.as_array()) remap_rec(e, map, depth + 1, notes);
    return;
  }
  if (!v.is_object()) return;
  if (json::Value* marks = v.find("marks"); marks && marks->is_array()) {
    for (auto& m : marks->as_array()) {
      if (!type_is(m, "comment")) continue;
      json::Value* attrs = m.find("attrs");
      json::Value* id = attrs ? attrs->find("commentId") : nullptr;
      if (!id || !id->is_string() || id->as_string() == "global") continue;
      auto it = map.find(id->as_string());
      if (it == map.end()) it = map.emplace(id->as_string(), new_uuid_v4()).first;
      *id = json::Value(it->second);
    }
  }
  remap_note_body(v, map, depth, notes);
  for (auto& [k, child] : v.as_object()) remap_rec(child, map, depth + 1, notes);
}

// ---- Struck text ----

std::optional<std::string> strip_struck_text_rec(std::string_view content, int notes);

bool has_strike_mark(const json::Value& v) {
  const json::Value* marks = v.find("marks");
  if (!marks || !marks->is_array()) return false;
  for (const auto& m : marks->as_array())
    if (type_is(m, "strike")) return true;
  return false;
}

bool nonempty_array(const json::Value* v) { return v && v->is_array() && !v->as_array().empty(); }

// A footnote body that holds nothing any more: its content is absent, not an
// array, empty, or without any block that has content.
bool note_body_empty(const std::string& text) {
  Result<json::Value> doc = json::parse(text);
  if (!doc.ok()) return false;
  const json::Value* content = doc->find("content");
  if (!content || !content->is_array()) return true;
  for (const auto& block : content->as_array())
    if (nonempty_array(block.find("content"))) return false;
  return true;
}

std::string* text_of(json::Value& v) {
  json::Value* t = v.find("text");
  return t && t->is_string() ? &t->as_string() : nullptr;
}

bool starts_with_closing_punct(std::string_view s) {
  if (s.empty()) return false;
  size_t i = 0;
  char32_t c = uni::next_cp(s, i);
  switch (c) {
    case U',': case U'.': case U':': case U';': case U'!': case U'?': case U')':
    case 0x2019: case 0x201D:
      return true;
    default:
      return false;
  }
}

// Trims trailing white space of the last kept node's text; removes the node
// when that leaves its text empty.
void trim_last_kept(json::Array& kept) {
  if (kept.empty()) return;
  std::string* t = text_of(kept.back());
  if (!t) return;
  if (uni::trim_end_in_place(*t) && t->empty()) kept.pop_back();
}

bool strip_nodes_rec(json::Value& node, int depth, int notes) {
  if (!node.is_object() || depth > kMaxWalkDepth) return false;
  bool changed = false;
  if (notes < kMaxNoteNesting && type_is(node, "footnoteRef")) {
    json::Value* nc = note_content(node);
    if (nc && nc->is_string()) {
      if (auto stripped = strip_struck_text_rec(nc->as_string(), notes + 1)) {
        *nc = json::Value(std::move(*stripped));
        changed = true;
      }
    }
  }
  json::Value* content = node.find("content");
  if (!content || !content->is_array()) return changed;
  json::Array& children = content->as_array();
  json::Array kept;
  kept.reserve(children.size());
  bool dropped = false;
  for (auto& child : children) {
    if (has_strike_mark(child)) {
      changed = true;
      dropped = true;
      continue;
    }
    bool had_content = nonempty_array(child.find("content"));
    bool had_note = false;
    if (const json::Value* attrs = child.find("attrs")) had_note = attrs->find("noteContent") != nullptr;
    if (strip_nodes_rec(child, depth + 1, notes)) {
      changed = true;
      bool emptied = had_content && !nonempty_array(child.find("content"));
      if (!emptied && had_note) {
        json::Value* nc = note_content(child);
        emptied = nc && nc->is_string() && note_body_empty(nc->as_string());
      }
      if (emptied) {
        dropped = true;
        continue;
      }
    }
    if (dropped) {
      if (std::string* t = text_of(child)) {
        bool trim_lead = kept.empty();
        if (!trim_lead) {
          json::Value& last = kept.back();
          const json::Value* lt = last.find("text");
          if (lt && lt->is_string())
            trim_lead = uni::ends_with_white_space(lt->as_string());
          else
            trim_lead = !lt && type_is(last, "hardBreak");
        }
        if (trim_lead) {
          std::string_view rest = uni::trim_start(*t);
          if (rest.size() != t->size()) *t = std::string(rest);
        }
        if (t->empty()) continue;  // dropped stays true
        if (!kept.empty() && starts_with_closing_punct(*t)) trim_last_kept(kept);
      }
    }
    kept.push_back(std::move(child));
    dropped = false;
  }
  if (dropped) trim_last_kept(kept);
  children = std::move(kept);
  return changed;
}

std::optional<std::string> strip_struck_text_rec(std::string_view content, int notes) {
  if (content.find("strike") == std::string_view::npos) return std::nullopt;
  Result<json::Value> root = json::parse(content);
  if (!root.ok()) return std::nullopt;
  if (!strip_nodes_rec(*root, 0, notes)) return std::nullopt;
  return json::to_string(*root);
}

}  // namespace

std::string new_uuid_v4() {
  thread_local std::mt19937_64 rng([] {
    std::random_device rd;
    std::seed_seq seq{rd(), rd(), rd(), rd(), rd(), rd(), rd(), rd()};
    return std::mt19937_64(seq);
  }());
  uint64_t hi = rng(), lo = rng();
  hi = (hi & 0xFFFFFFFFFFFF0FFFull) | 0x0000000000004000ull;  // version 4
  lo = (lo & 0x3FFFFFFFFFFFFFFFull) | 0x8000000000000000ull;  // RFC 4122 variant
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (int i = 15; i >= 0; --i) {
    out += hex[(hi >> (i * 4)) & 0xF];
    if (i == 8 || i == 4) out += '-';
  }
  out += '-';
  for (int i = 15; i >= 0; --i) {
    out += hex[(lo >> (i * 4)) & 0xF];
    if (i == 12) out += '-';
  }
  return out;
}

void remap_comment_ids(json::Value& value, CommentIdMap& map) { remap_rec(value, map, 0, 0); }

void collect_image_srcs(const TiptapNode& node, std::vector<std::string>& out) {
  if (node.type == "image") {
    std::optional<std::string> src = attr_src(node);
    if (src && !src->empty() && std::find(out.begin(), out.end(), *src) == out.end()) out.push_back(*src);
  }
  for (const auto& c : node.content) collect_image_srcs(c, out);
}

std::optional<std::string> strip_struck_text(std::string_view content) { return strip_struck_text_rec(content, 0); }

bool strip_struck_nodes(json::Value& node) { return strip_nodes_rec(node, 0, 0); }

// ---- List operations ----

void retain_words_not_in_set(std::vector<std::string>& words, const std::unordered_set<std::string>& remove) {
  std::erase_if(words, [&](const std::string& w) { return remove.count(w) != 0; });
}

void remove_string_from_list(std::vector<std::string>& list, std::string_view value) {
  std::erase_if(list, [&](const std::string& s) { return s == value; });
}

void dedup_strings_in_place(std::vector<std::string>& list) {
  std::unordered_set<std::string> seen;
  std::erase_if(list, [&](const std::string& s) { return !seen.insert(s).second; });
}

size_t strip_pasted_marks(json::Array& marks) {
  return std::erase_if(marks, [](const json::Value& m) { return type_is(m, "pasted"); });
}

void retain_image_nodes_by_src(json::Array& nodes, const std::function<bool(const std::string&)>& keep) {
  std::erase_if(nodes, [&](const json::Value& n) {
    if (!type_is(n, "image")) return false;
    const json::Value* attrs = n.find("attrs");
    const json::Value* src = attrs ? attrs->find("src") : nullptr;
    if (!src || !src->is_string() || src->as_string().empty()) return false;
    return !keep(src->as_string());
  });
}

void dedup_split_points(std::vector<uint64_t>& points) {
  points.erase(std::unique(points.begin(), points.end()), points.end());
}

// ---- Inline runs ----

void flush_inline_run(std::optional<PendingBlock>& pending, std::vector<TiptapNode> nodes) {
  if (!pending) return;
  pending->paragraphs.push_back(std::move(nodes));
}

std::optional<TiptapNode> wrap_inline_run(std::optional<PendingBlock>& pending) {
  std::optional<PendingBlock> block = std::move(pending);
  pending.reset();
  if (!block || block->paragraphs.empty()) return std::nullopt;
  std::vector<TiptapNode> paras;
  paras.reserve(block->paragraphs.size());
  for (auto& p : block->paragraphs) paras.push_back(TiptapNode::paragraph(std::move(p)));
  const std::string& k = block->kind;
  if (k == "verseBlock") return TiptapNode::verse_block(std::move(paras));
  if (k == "insetBlock") return TiptapNode::inset_block(std::move(paras));
  if (k == "subheading") return TiptapNode::subheading(std::move(paras));
  if (k == "writtenNote") return TiptapNode::written_note(std::move(paras));
  if (k == "conversation") return TiptapNode::conversation(std::move(paras));
  if (k == "attributionBlock") return TiptapNode::attribution_block(std::move(paras));
  return TiptapNode::blockquote(std::move(paras));
}

// ---- Completing a stored style ----

void json_merge_value(json::Value& target, const json::Value& incoming) {
  if (target.is_object() && incoming.is_object()) {
    for (const auto& [k, v] : incoming.as_object()) {
      if (json::Value* existing = target.as_object().find(k))
        json_merge_value(*existing, v);
      else
        target.as_object().push_unique(k, v);
    }
    return;
  }
  target = incoming;
}

void json_set_path(json::Value& root, const KeyPath& path, json::Value value) {
  if (path.empty()) {
    root = std::move(value);
    return;
  }
  json::Value* cur = &root;
  for (size_t i = 0; i + 1 < path.size(); ++i) {
    if (!cur->is_object()) *cur = json::Value::object();
    json::Value* next = cur->as_object().find(path[i]);
    if (!next) next = &cur->as_object().push_unique(path[i], json::Value::object());
    cur = next;
  }
  if (!cur->is_object()) *cur = json::Value::object();
  cur->as_object().set(path.back(), std::move(value));
}

namespace {

const json::Value* lookup_path(const json::Value& root, const KeyPath& path) {
  const json::Value* cur = &root;
  for (const auto& name : path) {
    if (!cur->is_object()) return nullptr;
    cur = cur->as_object().find(name);
    if (!cur) return nullptr;
  }
  return cur;
}

void remove_path(json::Value& root, const KeyPath& path) {
  if (path.empty()) return;
  json::Value* cur = &root;
  for (size_t i = 0; i + 1 < path.size(); ++i) {
    if (!cur->is_object()) return;
    cur = cur->as_object().find(path[i]);
    if (!cur) return;
  }
  if (cur->is_object()) cur->as_object().erase(path.back());
}

}  // namespace

void json_fill_missing(json::Value& target, KeyPath& path, const json::Value& incoming,
                       std::vector<KeyPath>& rejected, const std::function<bool(const json::Value&)>& reads) {
  std::optional<json::Value> old;
  if (const json::Value* o = lookup_path(target, path)) old = *o;
  json::Value candidate;
  if (!old || old->is_null()) {
    candidate = incoming;
  } else {
    candidate = *old;
    json_merge_value(candidate, incoming);
  }
  json_set_path(target, path, std::move(candidate));
  if (reads(target)) return;
  if (old)
    json_set_path(target, path, *old);
  else
    remove_path(target, path);
  if (incoming.is_object() && old && old->is_object()) {
    for (const auto& [k, v] : incoming.as_object()) {
      path.push_back(k);
      json_fill_missing(target, path, v, rejected, reads);
      path.pop_back();
    }
  } else {
    rejected.push_back(path);
  }
}

}  // namespace parvel::tiptap
