/*
 * Filters document marks and nodes, binder documents, codex sheet fields and entry names into
 * smaller lists for the writers and importers. The helpers at the top carry the shared rules, and
 * several public functions just fix an argument such as a mark type, a field test or a set of
 * endings. Vector results keep input order, and nothing is remembered between calls. Results made
 * of pointers, string views or spans borrow from the arguments, so the caller must keep those
 * arguments alive and unchanged while using them.
 */
#include "db/collections_writers.hpp"

#include "db/collections.hpp"

namespace parvel::db {

namespace {

std::vector<tiptap::TiptapMark> marks_without(const std::vector<tiptap::TiptapMark>& marks, std::string_view type) {
  std::vector<tiptap::TiptapMark> out;
  for (const auto& m : marks)
    if (m.type != type) out.push_back(m);
  return out;
}

// Text made up wholly of Unicode white space counts as blank, not just the empty string.
bool blank(std::string_view s) { return trim_unicode(s).empty(); }

// Visits a node's own marks, then descends into its children, so marks at any depth are reached.
// The recursion goes as deep as the nodes are nested, and the set folds repeated ids into one.
void walk_comment_ids(const tiptap::TiptapNode& node, std::unordered_set<std::string>& ids) {
  for (const auto& mark : node.marks) tiptap::collect_comment_id(mark, ids);
  for (const auto& child : node.content) walk_comment_ids(child, ids);
}

// Drops blank values before asking `keep`, so the callers' tests need not look at the value. The
// pointers lead into `fields`.
template <class Keep>
std::vector<const shared::SheetField*> fields_where(const std::vector<shared::SheetField>& fields, Keep keep) {
  std::vector<const shared::SheetField*> out;
  for (const auto& f : fields)
    if (!blank(f.value) && keep(f)) out.push_back(&f);
  return out;
}

// The comparison is case-sensitive: "book.opf" matches ".opf", but "BOOK.OPF" does not.
std::vector<std::string> names_ending_in(const std::vector<std::string>& names,
                                         std::initializer_list<std::string_view> endings) {
  std::vector<std::string> out;
  for (const auto& name : names)
    for (std::string_view ending : endings)
      if (std::string_view(name).ends_with(ending)) {
        out.push_back(name);
        // Stops at the first matching ending, so one name is added at most once however many
        // endings fit it.
        break;
      }
  return out;
}

}  // namespace

// ---- Document content ----

std::vector<tiptap::TiptapMark> collect_marks_without_bold(const std::vector<tiptap::TiptapMark>& marks) {
  return marks_without(marks, "bold");
}

std::vector<tiptap::TiptapMark> collect_marks_without_code(const std::vector<tiptap::TiptapMark>& marks) {
  return marks_without(marks, "code");
}

std::string collect_mapped_pieces(const std::vector<tiptap::TiptapNode>& paragraph) {
  std::string joined;
  for (const auto& node : paragraph)
    if (node.text) joined += *node.text;
  // Trimming waits until the pieces are joined, so spaces between nodes survive: "Hello " and
  // "world " give "Hello world". The copy is needed because the trimmed view points into the local
  // `joined`.
  return std::string(trim_unicode(joined));
}

// Paragraphs whose joined text trims to nothing are dropped, so positions in the result need not
// match positions in `paragraphs`.
std::vector<std::string> collect_mapped_pieces_into_vec(const std::vector<std::vector<tiptap::TiptapNode>>& paragraphs) {
  std::vector<std::string> out;
  for (const auto& p : paragraphs) {
    std::string text = collect_mapped_pieces(p);
    if (!text.empty()) out.push_back(std::move(text));
  }
  return out;
}

std::vector<tiptap::TiptapNode> collect_container_blocks(std::vector<std::vector<tiptap::TiptapNode>>&& lists) {
  std::vector<tiptap::TiptapNode> out;
  for (auto& list : lists)
    for (auto& node : list) out.push_back(std::move(node));
  // The inner lists now hold moved-from nodes; clearing leaves the caller an empty list instead of
  // those husks.
  lists.clear();
  return out;
}

std::unordered_set<std::string> collect_docx_comment_ids(const std::vector<tiptap::TiptapNode>& nodes) {
  std::unordered_set<std::string> ids;
  for (const auto& node : nodes) walk_comment_ids(node, ids);
  return ids;
}

std::span<const tiptap::TiptapNode> skip_leading_hard_breaks(const std::vector<tiptap::TiptapNode>& nodes) {
  size_t first = 0;
  while (first < nodes.size() && nodes[first].type == "hardBreak") ++first;
  // When every node is a hard break, `first` equals the size and the span is empty. Hard breaks
  // after the first other node stay in.
  return std::span<const tiptap::TiptapNode>(nodes).subspan(first);
}

// ---- Documents of the binder ----

void map_extend_from_slice(const std::vector<Document>& documents, std::string_view own_id,
                           const std::unordered_set<std::string>& seen_a,
                           const std::unordered_set<std::string>& seen_b, std::unordered_set<std::string>& out) {
  // Adds to whatever `out` already holds; an id already in it is left as it is.
  for (const auto& d : documents) {
    if (d.id == own_id || seen_a.contains(d.id) || seen_b.contains(d.id)) continue;
    out.insert(d.id);
  }
}

std::vector<const Document*> collect_scene_items_with_text(const std::vector<const Document*>& documents) {
  std::vector<const Document*> out;
  // The pointers are dereferenced unchecked, so none may be null. Content is tested untrimmed, so
  // a scene holding a single space is kept.
  for (const Document* d : documents)
    if (d->doc_type == "scene" && !d->content.empty()) out.push_back(d);
  return out;
}

bool has_parent_id(std::string_view parent_id, const std::unordered_set<std::string>& skip, const Document& document) {
  // A document without a parent never matches, not even when `parent_id` is empty.
  if (!document.parent_id || *document.parent_id != parent_id) return false;
  if (!skip.empty() && skip.count(document.id) != 0) return false;
  // A missing role reads as "" and passes. The test covers the document's own role, not that of
  // its ancestors.
  return document.system_role.value_or("") != "trash";
}

std::vector<const Document*> collect_children_of_parent(const std::vector<const Document*>& documents,
                                                        std::string_view parent_id,
                                                        const std::unordered_set<std::string>& skip) {
  std::vector<const Document*> out;
  for (const Document* d : documents)
    if (has_parent_id(parent_id, skip, *d)) out.push_back(d);
  return out;
}

// Applies the same parent and trash tests as `has_parent_id` but without a skip set, and returns
// pointers into the caller's vector of documents.
std::vector<const Document*> collect_children_outside_trash(const std::vector<Document>& documents,
                                                            std::string_view parent_id) {
  std::vector<const Document*> out;
  for (const auto& d : documents)
    if (d.parent_id && *d.parent_id == parent_id && d.system_role.value_or("") != "trash") out.push_back(&d);
  return out;
}

// ---- Codex sheets ----

std::vector<const shared::SheetField*> collect_filled_short_sheet_fields(const std::vector<shared::SheetField>& fields) {
  return fields_where(fields, [](const shared::SheetField& f) { return !f.long_; });
}

std::vector<const shared::SheetField*> collect_filled_long_sheet_fields(const std::vector<shared::SheetField>& fields) {
  return fields_where(fields, [](const shared::SheetField& f) { return f.long_; });
}

std::vector<const shared::SheetField*> collect_filled_field_refs(const std::vector<shared::SheetField>& fields) {
  return fields_where(fields, [](const shared::SheetField&) { return true; });
}

std::vector<const shared::SheetAppearance*> collect_nonempty_refs(const std::vector<shared::SheetAppearance>& appears_in) {
  std::vector<const shared::SheetAppearance*> out;
  for (const auto& a : appears_in)
    if (a.count != 0) out.push_back(&a);
  return out;
}

// ---- Texts of the writers ----

std::vector<std::pair<std::string, std::string>> collect_matching_placeholders(
    std::string_view text, const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::vector<std::pair<std::string, std::string>> out;
  // A pair with an empty value is left out even when its placeholder occurs in the text.
  for (const auto& [placeholder, value] : pairs)
    if (!value.empty() && text.find(placeholder) != std::string_view::npos) out.emplace_back(placeholder, value);
  return out;
}

std::vector<std::string_view> collect_split_segments(std::string_view rule, std::string_view marker,
                                                     const std::set<std::string, std::less<>>& names) {
  std::vector<std::string_view> out;
  // An empty marker would be found again at the same position each time, and the loop below would
  // never end.
  if (marker.empty()) return out;
  // With marker `a:'` and rule `a:'X';a:'Y'`, the first hit at 0 yields the name at 3, up to the
  // quote at 4; the next search starts at 3, hits at 6 and yields `Y`. Names missing from `names`
  // are passed over, and repeated ones are kept.
  for (size_t p = rule.find(marker); p != std::string_view::npos; p = rule.find(marker, p + marker.size())) {
    const size_t start = p + marker.size();
    const size_t end = rule.find('\'', start);
    if (end == std::string_view::npos) continue;
    std::string_view name = rule.substr(start, end - start);
    if (names.contains(name)) out.push_back(name);
  }
  return out;
}

void for_each_epub_item(const std::vector<std::pair<std::string, std::string>>& items, std::vector<std::string>& out) {
  for (const auto& [first, second] : items) {
    const size_t slash = second.rfind('/');
    // Keeps what follows the last slash: "images/a.png" gives "a.png", a path without a slash
    // stays whole, and one ending in a slash gives an empty string.
    out.push_back(slash == std::string::npos ? second : second.substr(slash + 1));
  }
}

// ---- Importers, kits and batch modes ----

std::vector<std::string_view> collect_seed_demo_lookups(const std::vector<std::string>& names,
                                                        const std::map<std::string, std::string, std::less<>>& ids) {
  std::vector<std::string_view> out;
  // Names without an id are skipped, so the result can be shorter than `names`. The views point at
  // the strings stored in `ids`.
  for (const auto& name : names)
    if (auto it = ids.find(name); it != ids.end()) out.push_back(it->second);
  return out;
}

std::vector<std::string> collect_opf_entry_names(const std::vector<std::string>& entry_names) {
  return names_ending_in(entry_names, {".opf"});
}

std::vector<std::string> collect_page_entry_names(const std::vector<std::string>& entry_names) {
  // Both endings are needed, since "page.xhtml" does not end in ".html" with its dot.
  return names_ending_in(entry_names, {".xhtml", ".html"});
}

}  // namespace parvel::db
