// Small pure helpers of the kit builders: kit Markdown into stored document
// JSON, new binder rows, the guidance texts of placeholder chapters, and the
// codex sheets' help page. None of them fails or touches a database.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/documents.hpp"
#include "genre_kits/kit_codex.hpp"

namespace parvel::genre_kits {

// A binder row with a new id, created and updated now, empty texts, no
// links, its heading shown and every other field empty.
db::Document new_kit_document(std::string parent_id, std::string name, std::string doc_type, std::string content,
                              int32_t position);

// {"type":"doc","content":[{"type":"paragraph"}]}
std::string empty_paragraph_doc_json();

// Kit Markdown into document JSON: pipe tables become bullet lines with a bold
// first cell, task boxes become "☐" lines, then the Markdown is converted.
std::string kit_text_to_doc_json(std::string_view text);
// The line pre-pass of kit_text_to_doc_json alone (its Markdown result).
std::string kit_text_prepass(std::string_view text);

// Markdown into document JSON with every heading made a subheading.
std::string kit_markdown_to_doc_json(std::string_view text);

// The text without its "<!-- ... -->" comments; an unclosed one runs to the end.
std::string strip_html_comments(std::string_view text);

// Soft-wrapped lines joined, so each paragraph and list item is one line.
std::string unwrap_kit_lines(std::string_view text);

// "Where it falls: ..." for a beat position such as "around 10-12% (...)"
// and a draft's word target.
std::string beat_position_note(std::string_view position, int64_t word_target);

// "12,500", "-1,000"; every 64-bit value.
std::string group_thousands(int64_t n);

// The Markdown page that lists the codex sheets with their fields' help.
std::string codex_sheets_help_text(std::string_view intro, const std::vector<KitCodexTemplate>& templates);

// The first (id, name) pair whose name is exactly `name`.
std::optional<std::pair<std::string, std::string>> find_title_by_name(
    const std::vector<std::pair<std::string, std::string>>& pairs, std::string_view name);

}  // namespace parvel::genre_kits
