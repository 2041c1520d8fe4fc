// Small operations on the documents of a compile: the first heading that only
// repeats the title, struck text, chapters opened by a scene, citation and
// comment references, and node text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "compile/compile_document.hpp"
#include "db/sqlite.hpp"
#include "json/shared_records.hpp"
#include "json/value.hpp"
#include "platform/result.hpp"
#include "tiptap/model.hpp"

namespace parvel::compile {

using shared::ExportWarning;

// Removes a first heading or subheading whose text equals the title (ASCII
// case folded, ends trimmed) from a chapter start, or from front and back
// matter that shows its heading.
void drop_repeated_title_heading(CompileDocument& doc);
// Removes struck-through text from every record and recounts its words.
void prepare_compile_document_contents(std::vector<CompileDocument>& docs, bool count_footnotes);
// Whether the scene is the first text of a chapter merged from scenes.
Result<bool> chapter_index_of_scene(db::Connection& conn, std::string_view scene_id);
bool any_chapter_opened_by(const std::vector<CompileDocument>& docs, std::string_view title,
                           const json::Value& paragraph);
// The first paragraph with something besides hard breaks, as a JSON value.
std::optional<json::Value> first_text_paragraph(std::string_view content);
// A node's "text", then its children's, depth first, run together.
std::string json_node_text(const json::Value& node);
void append_node_text(const json::Value& node, std::string& out);

// The source ids of a document's citation references, in document order
// (citationRef nodes with a non-empty string sourceId).
std::vector<std::string> citation_ref_source_ids(const tiptap::TiptapDoc& doc);
// The warning about citations whose sources are not in the known set (all of
// them when the set is empty); none when every reference is known.
std::optional<ExportWarning> missing_citation_warning(const std::unordered_set<std::string>& known,
                                                      const std::string& doc_id, const std::string& title,
                                                      std::string_view content);
std::optional<ExportWarning> missing_source_warning(const std::unordered_set<std::string>& known,
                                                    const db::Document& doc);
std::optional<ExportWarning> collect_cited_source_ids(const CompileDocument& doc,
                                                      const std::unordered_set<std::string>& known);

// Adds the commentId of every comment mark on the node and below.
void collect_comment_ids(const tiptap::TiptapNode& node, std::unordered_set<std::string>& ids);

}  // namespace parvel::compile
