// The DOCX manuscript: the compiled documents as one Word-processing file, in
// the word variant (own styles, numbering, comments, optional standard
// manuscript layout) or the indesign variant (style names only).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compile/compile_document.hpp"
#include "compile/book_citations.hpp"
#include "compile/compile_request.hpp"
#include "compile/docx_inline.hpp"
#include "compile/docx_package.hpp"
#include "db/sqlite.hpp"
#include "db/stores.hpp"
#include "platform/result.hpp"
#include "theme_config/style.hpp"
#include "typst_engine/markup/citation_runs.hpp"

namespace parvel::compile {

// The 15 paragraph style ids of one export, by role.
struct DocxStyleIds {
  std::string body, body_first, chapter_title, subheading, heading3, scene_break, block_quote, verse, attribution,
      inset, written_note, conversation, letter_text, list_bullet, list_number;
};
DocxStyleIds docx_style_ids(const CompileRequest& request);

// The style definitions of the word variant, in order.
std::vector<docx::Style> docx_word_styles();
// Abstract numbering 2 (bullets) or 3 (ordered) with its nine levels.
docx::AbstractNumbering docx_list_numbering(uint32_t id, bool ordered);

// "00010001" for the first comment.
std::string docx_comment_para_id(uint32_t number);
// The project comments as the file shows them, and the two tables they are
// filed in: by anchor, and the chapter-level ones by document.
struct DocxCommentTables {
  DocxCommentMap by_anchor;
  DocxCommentMap by_document;  // chapter-level comments
};
DocxCommentTables docx_comment_tables(const std::vector<db::DocumentComment>& comments, std::string_view book_author);

docx::Run docx_times_run(std::string_view text);
docx::Run docx_times_run_12pt(std::string_view text);
// Calibri 11 pt (the timeline outline export builds its runs with it).
docx::Run timeline_docx_paragraph(std::string_view text);

// "About N words", N the total rounded to the nearest 500 (half up).
std::string manuscript_word_count_text(uint64_t words);

// Builds the document (set-up and body) without writing it. Documents of
// plain prose are written straight from their JSON; `direct_body` false
// sends every document through the parsed tree instead, which writes the
// same bytes (tests compare the two).
docx::Document build_manuscript_docx(const CompileRequest& request, const std::vector<CompileDocument>& docs,
                                     const theme_config::ProjectStyleConfig& style, db::Connection& conn,
                                     bool direct_body = true);

// The whole export: the file at the request's output path, or "Failed to
// create DOCX: ..." / "Failed to write DOCX: ..." / the rewrite's error.
Status write_manuscript_docx(const CompileRequest& request, const std::vector<CompileDocument>& docs,
                             const theme_config::ProjectStyleConfig& style, db::Connection& conn);

}  // namespace parvel::compile
