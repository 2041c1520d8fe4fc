/*
 * Prepares the content of compile documents and answers questions about it: struck text and
 * repeated title headings are taken out, comment ids and citations are gathered, and a scene is
 * tested for opening its chapter. The functions take the document JSON as raw values or as a
 * parsed tiptap tree, and those given text parse it themselves. Changed content is written back
 * into the CompileDocument.
 */
#include "compile/doc_helpers.hpp"

#include "citations/usage.hpp"
#include "db/counting.hpp"
#include "db/documents.hpp"
#include "platform/ascii.hpp"
#include "tiptap/walkers.hpp"

namespace parvel::compile {
namespace {

std::string_view trim(std::string_view s) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

void walk_comment_ids(const tiptap::TiptapNode& n, std::unordered_set<std::string>& ids, int depth) {
  // Bounds the recursion: nodes more than 512 levels below the start are skipped, while ids found
  // higher up are kept.
  if (depth > 512) return;
  for (const auto& m : n.marks) {
    if (m.type != "comment" || m.attrs.empty()) continue;
    if (const json::Value* v = m.attr("commentId"); v && v->is_string()) ids.insert(v->as_string());
  }
  for (const auto& c : n.content) walk_comment_ids(c, ids, depth + 1);
}

// Adds a node's own text before that of its children, with no separator, so paragraphs "ab" and
// "cd" come out as "abcd".
void append_text(const json::Value& node, std::string& out, int depth) {
  if (depth > 512) return;
  const json::Object* o = node.if_object();
  if (o == nullptr) return;
  if (const json::Value* t = o->find("text"); t && t->is_string()) out += t->as_string();
  if (const json::Value* c = o->find("content"); c && c->is_array())
    for (const auto& child : c->as_array()) append_text(child, out, depth + 1);
}

}  // namespace

void append_node_text(const json::Value& node, std::string& out) { append_text(node, out, 0); }

std::string json_node_text(const json::Value& node) {
  std::string out;
  append_text(node, out, 0);
  return out;
}

// Applies to chapter starts, and to front or back matter that shows a non-blank title. The first
// node goes if it is a heading or subheading whose trimmed text equals the trimmed title, ASCII
// letter case aside: " the storm " matches "The Storm". Content that does not parse or has no
// nodes is left alone.
void drop_repeated_title_heading(CompileDocument& doc) {
  const bool matter = (doc.is_front_matter || doc.is_back_matter) && doc.show_heading && !trim(doc.title).empty();
  if (!doc.starts_chapter && !matter) return;
  auto parsed = json::parse(doc.content);
  if (!parsed.ok() || !parsed->is_object()) return;
  json::Value* content = parsed->as_object().find("content");
  if (content == nullptr || !content->is_array() || content->as_array().empty()) return;
  const json::Value& first = content->as_array().front();
  const json::Value* type = first.is_object() ? first.as_object().find("type") : nullptr;
  if (type == nullptr || !type->is_string() || (type->as_string() != "heading" && type->as_string() != "subheading"))
    return;
  if (!platform::ascii_iequal(trim(json_node_text(first)), trim(doc.title))) return;
  // `first` and `type` point into this array, so neither may be read after the erase.
  content->as_array().erase(content->as_array().begin());
  doc.content = json::to_string(*parsed);
}

void prepare_compile_document_contents(std::vector<CompileDocument>& docs, bool count_footnotes) {
  for (auto& d : docs) {
    auto stripped = tiptap::strip_struck_text(d.content);
    // No result leaves the document's content and word count as they were.
    if (!stripped) continue;
    d.content = std::move(*stripped);
    const int64_t w = db::count_document_content(d.content, count_footnotes).words;
    // Counted from the new content, then clamped to the field's range: -1 gives 0, and 4294967296
    // gives 4294967295.
    d.word_count = w <= 0 ? 0u : static_cast<uint32_t>(std::min<int64_t>(w, UINT32_MAX));
  }
}

// Looks at top-level nodes alone, so a paragraph inside a quote is not found. Empty paragraphs and
// those holding nothing but hard breaks are passed over; one with some other child counts, even if
// that child is not text.
std::optional<json::Value> first_text_paragraph(std::string_view content) {
  const tiptap::TiptapDoc doc = tiptap::parse_doc_json(content);
  for (const auto& n : doc.content) {
    if (n.type != "paragraph" || n.content.empty()) continue;
    bool only_breaks = true;
    for (const auto& c : n.content)
      if (c.type != "hardBreak") only_breaks = false;
    if (only_breaks) continue;
    return n.to_json_value();
  }
  return std::nullopt;
}

// The paragraph is compared as a whole JSON value, not by its text, so it should come from
// first_text_paragraph like the one it is held against.
bool any_chapter_opened_by(const std::vector<CompileDocument>& docs, std::string_view title,
                           const json::Value& paragraph) {
  for (const auto& d : docs) {
    if (!d.starts_chapter || d.title != title) continue;
    auto p = first_text_paragraph(d.content);
    if (p && *p == paragraph) return true;
  }
  return false;
}

// Tells whether the scene's first text paragraph also opens an exported chapter titled like its
// parent; the result is true or false, not a position. An unknown id, or a scene without a parent
// or a text paragraph, gives false, while a database error is passed on.
Result<bool> chapter_index_of_scene(db::Connection& conn, std::string_view scene_id) {
  PARVEL_TRY(auto rows, db::load_all_documents(conn));
  const db::Document* scene = nullptr;
  for (const auto& d : rows)
    if (d.id == scene_id && d.doc_type == "scene") {
      scene = &d;
      break;
    }
  if (scene == nullptr || !scene->parent_id) return false;
  const db::Document* parent = nullptr;
  for (const auto& d : rows)
    if (d.id == *scene->parent_id) {
      parent = &d;
      break;
    }
  if (parent == nullptr) return false;
  auto p = first_text_paragraph(scene->content);
  if (!p) return false;
  if (parent->doc_type != "folder" && parent->doc_type != "chapter") return false;
  // The walk of the whole Draft comes after the checks that `rows` alone can settle.
  PARVEL_TRY(auto docs, collect_compile_documents(conn));
  return any_chapter_opened_by(docs, parent->name, *p);
}

// Order and repeats are kept, which the count in missing_citation_warning relies on.
std::vector<std::string> citation_ref_source_ids(const tiptap::TiptapDoc& doc) {
  std::vector<citations::CitationReference> refs;
  for (const auto& n : doc.content) citations::collect_citation_refs(n, refs);
  std::vector<std::string> out;
  out.reserve(refs.size());
  for (auto& r : refs) out.push_back(std::move(r.source_id));
  return out;
}

std::optional<ExportWarning> missing_citation_warning(const std::unordered_set<std::string>& known,
                                                      const std::string& doc_id, const std::string& title,
                                                      std::string_view content) {
  const auto refs = citation_ref_source_ids(tiptap::parse_doc_json(content));
  size_t missing = 0;
  // Counts references, not distinct sources: with a known and a, b, b cited, `missing` is 2 and
  // the plural message is used. An empty `known` makes every reference missing.
  for (const auto& id : refs)
    if (known.empty() || known.count(id) == 0) ++missing;
  if (missing == 0) return std::nullopt;
  std::string msg = "In \"" + title + "\"";
  if (missing == 1) {
    msg += ": a citation points at a source that is no longer in your library, so it is left out of the book. "
           "Click it to choose another source, or add the source back in Sources.";
  } else {
    msg += ": " + std::to_string(missing) +
           " citations point at sources that are no longer in your library, so they are left out of the book. "
           "Click each to choose another source, or add the sources back in Sources.";
  }
  return ExportWarning{"citation", std::move(msg), doc_id};
}

std::optional<ExportWarning> missing_source_warning(const std::unordered_set<std::string>& known,
                                                    const db::Document& doc) {
  return missing_citation_warning(known, doc.id, doc.name, doc.content);
}

// Yields a warning, not ids: the same check as missing_source_warning, for a compile document
// instead of a database row.
std::optional<ExportWarning> collect_cited_source_ids(const CompileDocument& doc,
                                                      const std::unordered_set<std::string>& known) {
  return missing_citation_warning(known, doc.id, doc.title, doc.content);
}

void collect_comment_ids(const tiptap::TiptapNode& node, std::unordered_set<std::string>& ids) {
  walk_comment_ids(node, ids, 0);
}

}  // namespace parvel::compile
