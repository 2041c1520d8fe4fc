// Walkers and transforms over document content (as JSON values or trees), the
// binder tree, and a few list operations shared across the program.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "json/value.hpp"
#include "tiptap/model.hpp"
#include "tiptap/unicode.hpp"

namespace parvel::tiptap {

// ---- Comment ids ----

using CommentIdMap = std::unordered_map<std::string, std::string>;

// Gives every comment anchor (comment mark with a text commentId other than
// "global") the mapped new id, making a new random UUID for an id not yet in
// the map. Footnote bodies are remapped too, with the same map.
void remap_comment_ids(json::Value& value, CommentIdMap& map);

// A new random version-4 UUID, lower case with hyphens.
std::string new_uuid_v4();

// ---- Images ----

// Distinct non-empty image sources in document order (footnote bodies are
// not entered).
void collect_image_srcs(const TiptapNode& node, std::vector<std::string>& out);

// ---- Struck text ----

// The content without struck-through text, or none when nothing changed (or
// the content is not JSON).
std::optional<std::string> strip_struck_text(std::string_view content);
// Removes struck nodes below the node; returns whether anything changed.
bool strip_struck_nodes(json::Value& node);

// ---- List operations ----

void retain_words_not_in_set(std::vector<std::string>& words, const std::unordered_set<std::string>& remove);
void remove_string_from_list(std::vector<std::string>& list, std::string_view value);
void dedup_strings_in_place(std::vector<std::string>& list);
// Removes every mark of type "pasted"; returns how many went.
size_t strip_pasted_marks(json::Array& marks);
// Removes image nodes whose non-empty "/attrs/src" the predicate rejects.
void retain_image_nodes_by_src(json::Array& nodes, const std::function<bool(const std::string&)>& keep);
// Removes repeats from an ascending list.
void dedup_split_points(std::vector<uint64_t>& points);

// The first "references" document met while a title is given and not yet
// applied gets that title (and the flag is set); every other "references"
// document is removed. Doc is the compile pipeline's document record.
template <typename Doc, typename IsReferences, typename SetTitle>
void retitle_or_drop_references_items(std::vector<Doc>& docs, const std::optional<std::string>& title,
                                      bool& title_applied, IsReferences&& is_references, SetTitle&& set_title) {
  std::vector<Doc> kept;
  kept.reserve(docs.size());
  for (auto& d : docs) {
    if (!is_references(d)) {
      kept.push_back(std::move(d));
      continue;
    }
    if (title && !title_applied) {
      set_title(d, *title);
      title_applied = true;
      kept.push_back(std::move(d));
    }
  }
  docs = std::move(kept);
}

// ---- Grouping imported paragraphs into special blocks ----

struct PendingBlock {
  std::string kind;
  std::vector<std::vector<TiptapNode>> paragraphs;
};

// Adds the nodes as one more paragraph of the pending block (dropped when no
// block is pending).
void flush_inline_run(std::optional<PendingBlock>& pending, std::vector<TiptapNode> nodes);
// Takes the pending block out and builds its container node; none when no
// block is pending or it has no paragraphs.
std::optional<TiptapNode> wrap_inline_run(std::optional<PendingBlock>& pending);

// ---- Completing a stored style from defaults ----

using KeyPath = std::vector<std::string>;

// Merges `incoming` into `target` at `path`, keeping it only when the whole
// target still reads (`reads`); otherwise descends into objects member by
// member, recording the paths that cannot be taken in `rejected`.
void json_fill_missing(json::Value& target, KeyPath& path, const json::Value& incoming,
                       std::vector<KeyPath>& rejected, const std::function<bool(const json::Value&)>& reads);
// Deep merge: objects member by member, anything else replaced.
void json_merge_value(json::Value& target, const json::Value& incoming);
// Sets the value at the path, creating (or replacing non-objects by) objects.
void json_set_path(json::Value& root, const KeyPath& path, json::Value value);

// ---- Binder tree walks ----
//
// Doc records need: id (string), parent_id (std::optional<std::string>),
// position (integer); append_doc_tree_markdown also name, doc_type,
// system_role (std::optional<std::string>) and excluded_from_compile (bool).
// Both walks end on a damaged binder whose parent links form a loop: a
// document is entered at most once per walk.

namespace detail {
template <typename Doc>
std::unordered_map<std::string, std::vector<const Doc*>> children_index(const std::vector<Doc>& docs) {
  std::unordered_map<std::string, std::vector<const Doc*>> idx;
  for (const auto& d : docs)
    if (d.parent_id) idx[*d.parent_id].push_back(&d);
  return idx;
}
}  // namespace detail

// The document's stored word count plus those of everything below it.
template <typename Doc>
int64_t collect_chapter_counts_rec(const std::string& id, const std::unordered_map<std::string, int64_t>& counts,
                                   const std::vector<Doc>& docs) {
  auto idx = detail::children_index(docs);
  std::unordered_set<std::string> seen;
  int64_t total = 0;
  std::vector<std::string> stack{id};
  while (!stack.empty()) {
    std::string cur = std::move(stack.back());
    stack.pop_back();
    if (!seen.insert(cur).second) continue;
    if (auto it = counts.find(cur); it != counts.end()) total += it->second;
    if (auto it = idx.find(cur); it != idx.end())
      for (const Doc* c : it->second) stack.push_back(c->id);
  }
  return total;
}

// Writes the documents below parent_id as Markdown sections ("#" per depth,
// at most six), converting each with `convert` (given the document and the
// depth of its title).
template <typename Doc>
void append_doc_tree_markdown(const std::vector<Doc>& docs, const std::string& parent_id, unsigned depth,
                              const std::unordered_set<std::string>* selected,
                              const std::type_identity_t<std::function<std::string(const Doc&, unsigned)>>& convert,
                              std::string& out,
                              uint64_t& written) {
  auto idx = detail::children_index(docs);
  std::unordered_set<std::string> entered{parent_id};
  std::function<void(const std::string&, unsigned)> rec = [&](const std::string& pid, unsigned d) {
    auto it = idx.find(pid);
    if (it == idx.end()) return;
    std::vector<const Doc*> kids;
    for (const Doc* c : it->second)
      if (!(c->system_role && *c->system_role == "trash")) kids.push_back(c);
    std::stable_sort(kids.begin(), kids.end(), [](const Doc* a, const Doc* b) { return a->position < b->position; });
    for (const Doc* c : kids) {
      if (c->excluded_from_compile || c->doc_type == "note") continue;
      if (!entered.insert(c->id).second) continue;  // a parent loop
      if (!selected || selected->count(c->id)) {
        out.append(std::min(d, 6u), '#');
        out += ' ';
        out.append(uni::trim(c->name));
        out += "\n\n";
        std::string md = convert(*c, std::min(d, 6u));
        std::string_view tm = uni::trim(md);
        if (!tm.empty()) {
          out.append(tm);
          out += "\n\n";
        }
        ++written;
      }
      rec(c->id, d + 1);
    }
  };
  rec(parent_id, depth);
}

// ---- Special page starters ----

struct SpecialPageDefault {
  std::string_view title;
  std::string_view content_json;
};

// Default title and starter document of a special page kind; "Special Page"
// with one empty paragraph for any other text.
SpecialPageDefault special_page_defaults(std::string_view kind);

// The sixteen special page kinds, in the order the interface offers them.
extern const std::string_view SPECIAL_PAGE_TYPES[16];

}  // namespace parvel::tiptap
