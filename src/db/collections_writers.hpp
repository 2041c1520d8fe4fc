// List helpers of the writers, exports and importers that work on documents,
// their marks and nodes, codex sheets and style-sheet text. Each builds a new
// list by one fixed rule, in input order; an empty input gives an empty list;
// none fails and none touches the database. Helpers that only select give
// pointers into (or views of) the caller's data, which must outlive them.
//
// "Blank" means nothing is left after trimming Unicode white space.
#pragma once

#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "db/documents.hpp"
#include "json/shared_records.hpp"
#include "tiptap/model.hpp"

namespace parvel::db {

// ---- Document content ----

// Copies of the marks except those whose type is exactly "bold" ("Bold" stays).
std::vector<tiptap::TiptapMark> collect_marks_without_bold(const std::vector<tiptap::TiptapMark>& marks);
// The typesetting writer's name for the same rule.
inline std::vector<tiptap::TiptapMark> collect_marks_without_bold_typst(
    const std::vector<tiptap::TiptapMark>& marks) {
  return collect_marks_without_bold(marks);
}
// Copies of the marks except those whose type is exactly "code".
std::vector<tiptap::TiptapMark> collect_marks_without_code(const std::vector<tiptap::TiptapMark>& marks);

// The texts of a paragraph's nodes joined directly, trimmed.
std::string collect_mapped_pieces(const std::vector<tiptap::TiptapNode>& paragraph);
// collect_mapped_pieces of each paragraph; empty results left out.
std::vector<std::string> collect_mapped_pieces_into_vec(
    const std::vector<std::vector<tiptap::TiptapNode>>& paragraphs);
// The nodes of every list, one list after another (the lists are consumed).
std::vector<tiptap::TiptapNode> collect_container_blocks(std::vector<std::vector<tiptap::TiptapNode>>&& lists);
// The texts of the "commentId" attributes of every "comment" mark of the
// nodes and their descendants.
std::unordered_set<std::string> collect_docx_comment_ids(const std::vector<tiptap::TiptapNode>& nodes);
// The inline nodes from the first one that is not a "hardBreak" on.
std::span<const tiptap::TiptapNode> skip_leading_hard_breaks(const std::vector<tiptap::TiptapNode>& nodes);

// ---- Documents of the binder ----

// Adds the id of every document to `out`, except `own_id` and the ids already
// in `seen_a` or `seen_b`.
void map_extend_from_slice(const std::vector<Document>& documents, std::string_view own_id,
                           const std::unordered_set<std::string>& seen_a,
                           const std::unordered_set<std::string>& seen_b, std::unordered_set<std::string>& out);
// Whether the document stands right under `parent_id`, is not in `skip` and is
// not the Trash folder.
bool has_parent_id(std::string_view parent_id, const std::unordered_set<std::string>& skip, const Document& document);
// The documents has_parent_id accepts, in list order (the caller sorts them).
std::vector<const Document*> collect_children_of_parent(const std::vector<const Document*>& documents,
                                                        std::string_view parent_id,
                                                        const std::unordered_set<std::string>& skip);
// Scenes whose stored content is not the empty text.
std::vector<const Document*> collect_scene_items_with_text(const std::vector<const Document*>& documents);
// Children of `parent_id` that are not the Trash folder (no system role is kept).
std::vector<const Document*> collect_children_outside_trash(const std::vector<Document>& documents,
                                                            std::string_view parent_id);

// ---- Codex sheets ----

// Short fields (not `long`) with a value that is not blank.
std::vector<const shared::SheetField*> collect_filled_short_sheet_fields(const std::vector<shared::SheetField>& fields);
// Long fields with a value that is not blank.
std::vector<const shared::SheetField*> collect_filled_long_sheet_fields(const std::vector<shared::SheetField>& fields);
// Every field with a value that is not blank.
std::vector<const shared::SheetField*> collect_filled_field_refs(const std::vector<shared::SheetField>& fields);
// Appearances whose count is not 0.
std::vector<const shared::SheetAppearance*> collect_nonempty_refs(const std::vector<shared::SheetAppearance>& appears_in);

// ---- Texts of the writers ----

// The (placeholder, value) pairs whose value is not empty and whose
// placeholder occurs in the text exactly.
std::vector<std::pair<std::string, std::string>> collect_matching_placeholders(
    std::string_view text, const std::vector<std::pair<std::string, std::string>>& pairs);
// The texts after each `marker` up to the next "'", kept when `names` holds them.
std::vector<std::string_view> collect_split_segments(std::string_view rule, std::string_view marker,
                                                     const std::set<std::string, std::less<>>& names);
// Appends, for each pair, the part of its second text after the last "/".
void for_each_epub_item(const std::vector<std::pair<std::string, std::string>>& items, std::vector<std::string>& out);

// ---- Importers, kits and batch modes ----

// The id the map holds for each name; names it lacks are left out.
std::vector<std::string_view> collect_seed_demo_lookups(const std::vector<std::string>& names,
                                                        const std::map<std::string, std::string, std::less<>>& ids);
// Moves the items of `more` to the end of `items`.
template <class T>
void append_list_items(std::vector<T>& items, std::vector<T>&& more) {
  items.insert(items.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  more.clear();
}
// The entry names of an opened archive, in entry order, that end in ".opf".
std::vector<std::string> collect_opf_entry_names(const std::vector<std::string>& entry_names);
// The entry names that end in ".xhtml" or ".html".
std::vector<std::string> collect_page_entry_names(const std::vector<std::string>& entry_names);

}  // namespace parvel::db
