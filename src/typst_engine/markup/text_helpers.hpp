// Small text and list transformations that the typeset markup, the EPUB
// builder, the DOCX writer and the index writers must produce alike: ids,
// labels and keys with fixed character classes, localised digits, and a few
// pieces of markup.
//
// "Letter or digit" below is a character with the Unicode Alphabetic or
// Numeric property; lower-casing maps each character on its own (full
// mapping, no context).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <filesystem>
#include <unordered_set>

#include "db/documents.hpp"
#include "json/value.hpp"

namespace parvel::typst_markup {

// Letters and digits kept (case too), every other character a hyphen
// (XHTML ids of the EPUB builder).
void push_slug_chars(std::string_view text, std::string& out);
// Letters, digits and "_" kept, every other character a hyphen (Typst labels).
void push_label_chars(std::string_view text, std::string& out);
// Lower-cased letters and digits; everything else dropped (citation keys).
void push_lowercase_alphanumerics(std::string_view text, std::string& out);
// Every character lower-cased (case-insensitive index keys).
void lowercase_chars(std::string_view text, std::string& out);

// Document id to "sec-" and its label form, for every compile document.
template <typename Docs>
void build_link_labels(const Docs& docs, std::map<std::string, std::string>& labels) {
  for (const auto& doc : docs) {
    std::string label = "sec-";
    push_label_chars(doc.id, label);
    labels.insert_or_assign(doc.id, std::move(label));
  }
}

// Each ASCII digit d as the character base + d (base U+0660 Arabic-Indic,
// U+06F0 Extended Arabic-Indic).
void push_localized_digits(std::string_view text, char32_t base, std::string& out);

// "#\"...\"" for each text (a Typst string in markup).
std::vector<std::string> typst_string_literals(const std::vector<std::string>& texts);
// "([a], [b],)" for each list.
std::vector<std::string> typst_content_arrays(const std::vector<std::vector<std::string>>& lists);

// For each count i: the base, i times " + *", then " + " and the target.
std::vector<std::string> sibling_selectors_any(std::string_view base, uint32_t from, uint32_t to);
// Two per count: targets "p.se-indent" and "p.se-block-paragraph".
std::vector<std::string> sibling_selectors_paragraph(std::string_view base, uint32_t from, uint32_t to);
std::vector<std::string> sibling_selectors_blank(std::string_view base, uint32_t from, uint32_t to);

// One paragraph node per text: {"type":"paragraph","content":[{"type":"text","text":...}]}.
std::vector<json::Value> paragraph_nodes_json(const std::vector<std::string>& texts);

// A span of two bounds and an optional third value.
struct NumberRange {
  uint64_t start = 0;
  uint64_t end = 0;
  std::optional<uint64_t> extra;
};
// Each range as a JSON array of its numbers.
std::vector<json::Value> number_arrays_json(const std::vector<NumberRange>& ranges);

// The title page of a part: among the part's children of type "title_page"
// whose id is in neither set and that are not in the trash, the one with the
// lowest position (the earlier one on a tie), starting from a candidate the
// caller already found (none to start from scratch).
const db::Document* find_title_page_document(const std::vector<db::Document>& docs, std::string_view part_id,
                                             const std::unordered_set<std::string>& excluded,
                                             const std::unordered_set<std::string>& ancestors,
                                             const db::Document* candidate);

// One flag per image source: it resolves to an existing file in the
// project's image folders; false for an empty source or without a folder.
std::vector<bool> images_exist(const std::vector<std::string>& sources,
                               const std::optional<std::filesystem::path>& project_dir);

}  // namespace parvel::typst_markup
