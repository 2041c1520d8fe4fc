// Per-build state of the writers, kept in the calling thread's cells.
//
// A writer's nodes are written by deep recursive walks; what a node needs far
// below the place it was prepared (citations and their running number, note
// numbers and collected notes, link and anchor tables, the output file being
// written, warnings) lives here instead of being passed down. One build runs
// on one thread from its set-up to its last write; it fills or resets these
// cells at its start, in the order its writer documents, and the next build
// on the thread resets them again. Two threads never see each other's cells.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/shared_records.hpp"
#include "theme_config/style.hpp"
#include "tiptap/model.hpp"
#include "typst_engine/markup/citation_runs.hpp"

namespace parvel::typst_markup {

using shared::ExportWarning;

// ---- Typeset book (markup generator and section preview) ----

void typst_tls_set_citations(std::optional<RenderedCitations> citations);
// The installed citations (none when unset), for the writers that need more
// than one citation's markup.
const std::optional<RenderedCitations>& typst_tls_citations();
// Returns the running citation number, then advances it.
uint64_t typst_tls_next_citation_index();
void typst_tls_set_citation_counter(uint64_t value);
// Sets the running number to the first citation of the document at this
// position of the list the citations were rendered from (unchanged without
// citations or for a position past the list).
void typst_tls_start_document_citations(size_t position);
// The markup of one in-text citation and whether the style sets citations as
// notes; none without citations or for an index past the last.
std::optional<std::pair<std::string, bool>> typst_tls_citation_markup(uint64_t index);
// The bibliography page; empty without citations or entries.
std::string typst_tls_bibliography_page(const theme_config::ProjectStyleConfig& style);

// The engine's file root for images: an absolute path sets the root of its
// file system; a relative or empty path leaves the root as it was.
void typst_tls_set_file_root(std::string_view path);
void typst_tls_reset_file_root();
std::optional<std::string> typst_tls_file_root();

// Footnote numbers and endnotes.
void typst_tls_set_note_counter(uint32_t value);
// Adds one to the note counter and returns the new value.
uint32_t typst_tls_next_note_number();
void typst_tls_set_endnotes_mode(bool on);
bool typst_tls_endnotes_mode();
void typst_tls_push_endnote(uint32_t number, std::string markup);
void typst_tls_clear_endnotes();
std::vector<std::pair<uint32_t, std::string>> typst_tls_take_endnotes();
const std::vector<std::pair<uint32_t, std::string>>& typst_tls_endnotes();

// Internal links: document id to label.
void typst_tls_set_link_labels(std::map<std::string, std::string> labels);
std::optional<std::string> typst_tls_link_label(std::string_view doc_id);

// The document being written (for warnings and hidden headings).
void typst_tls_set_doc_title(std::string_view title);
void typst_tls_set_doc_id(std::string_view id);
std::string typst_tls_doc_title();
std::string typst_tls_doc_id();

// "h-" and position + 1 when the node is a heading; none otherwise.
void typst_tls_set_heading_label(const tiptap::TiptapNode& node, size_t position);
std::optional<std::string> typst_tls_take_heading_label();

// Export warnings of the images.
void typst_tls_warn_missing_image(std::string_view source);
void typst_tls_warn_external_image();
// A link whose address no written file can hold: its text goes out alone.
void typst_tls_warn_unusable_link(std::string_view address);
void typst_tls_clear_warnings();
std::vector<ExportWarning> typst_tls_take_warnings();

// Boxed blocks (blockquote, verse, inset, written note, attribution,
// subheading, conversation message) and lists.
void typst_tls_enter_boxed_block();
void typst_tls_leave_boxed_block();
void typst_tls_reset_boxed_depth();
bool typst_tls_in_boxed_block();
void typst_tls_enter_ordered_list();
void typst_tls_leave_ordered_list();
bool typst_tls_in_ordered_list();

void typst_tls_set_preview_mode(bool on);
bool typst_tls_preview_mode();

// ---- EPUB builder and its one-page HTML variant ----

struct EpubNote {
  std::string back_link;  // current file, then "#note-ref-N" or "#fnref-N"
  uint32_t number = 0;
  std::string xhtml;
  bool operator==(const EpubNote&) const = default;
};

// Writes the XHTML of a run list (the EPUB builder's run writer).
using CitationRunsWriter = std::function<std::string(const CitationRuns&)>;

void epub_tls_set_citations(RenderedCitations citations);
void html_tls_set_citations(RenderedCitations citations);
void epub_tls_clear_citations();
const std::optional<RenderedCitations>& epub_tls_citations();
uint64_t epub_tls_next_citation_index();
// As typst_tls_start_document_citations.
void epub_tls_start_document_citations(size_t position);
// Where the running citation number of a build of one section starts.
void epub_tls_set_citation_counter(uint64_t value);
// The XHTML of one in-text citation and the note flag, as typst_tls_citation_markup.
std::optional<std::pair<std::string, bool>> epub_tls_write_citation_runs(uint64_t index,
                                                                         const CitationRunsWriter& write_runs);

void epub_tls_set_anchor_set_a(const std::map<std::string, uint32_t>& document_files);
void epub_tls_set_anchor_set_b(std::map<std::string, uint32_t> heading_files);
void epub_tls_set_link_map(std::map<std::string, std::string> link_map);
std::optional<uint32_t> epub_tls_has_anchor_a(std::string_view key);
std::optional<uint32_t> epub_tls_has_anchor_b(std::string_view key);
std::optional<std::string> epub_tls_lookup_link(std::string_view doc_id);

void epub_tls_reset_endnote_counter();
uint32_t epub_tls_next_endnote_number();
void epub_tls_reset_kindle_note_counter();
uint32_t epub_tls_next_kindle_note_number();
void epub_tls_reset_chapter_note_counter();
uint32_t epub_tls_next_chapter_note_number();
void epub_tls_set_kindle_footnotes(bool on);
bool epub_tls_kindle_footnotes();

void epub_tls_clear_notes();
void html_tls_clear_notes();
void epub_tls_clear_endnotes();
void epub_tls_clear_note_numbers();
void epub_tls_push_note(EpubNote note);
void epub_tls_push_endnote(EpubNote note);
void epub_tls_push_note_number(uint32_t number, std::string xhtml);
std::vector<EpubNote> epub_tls_take_notes();
std::vector<EpubNote> epub_tls_take_endnotes();
const std::vector<std::pair<uint32_t, std::string>>& epub_tls_note_numbers();

void epub_tls_reset_paragraph_counter();
void epub_tls_bump_block_counter();
void epub_tls_count_paragraph(std::string_view text);
// Blocks, and paragraphs holding more than white space.
std::pair<uint32_t, uint32_t> epub_tls_block_counts();

// Images written (every image, and those with an alternative text), for the
// package document's accessibility summary.
void epub_tls_reset_image_counters();
void epub_tls_count_image();
// Counts the image, and counts it as described when the text is not blank.
void epub_tls_count_image_with_alt(std::string_view alt);
// (all images, images with an alternative text)
std::pair<uint32_t, uint32_t> epub_tls_image_counts();

// The XML-escaped language ("en" for an empty one).
void epub_tls_set_language(std::string_view language);
void html_tls_set_language(const theme_config::BookMetadata& metadata);
std::string epub_tls_language();

void epub_tls_set_current_file(std::string name);
void html_tls_set_preview_file();
std::string epub_tls_current_file();

void epub_tls_set_heading_base(uint64_t base);
// "h-" and heading base + position + 1 when the node is a heading; none otherwise.
void epub_tls_set_heading_label(const tiptap::TiptapNode& node, size_t position);
std::optional<std::string> epub_tls_take_heading_label();

// ---- DOCX writer ----

// Installs the citations and sets the running number to 0.
void docx_tls_set_citations(std::optional<RenderedCitations> citations);
uint64_t docx_tls_next_citation_index();
// As typst_tls_start_document_citations.
void docx_tls_start_document_citations(size_t position);
// The runs of one in-text citation and the note flag; none without citations
// or for an index past the last. The DOCX writer builds its runs from them.
std::optional<std::pair<CitationRuns, bool>> docx_tls_citation_text(uint64_t index);

// ---- Helpers shared with the writers ----

// "&", "<", ">", the double quote and the apostrophe as XML entities. The
// characters XML 1.0 cannot carry (C0 controls other than tab, line feed and
// carriage return; U+FFFE and U+FFFF) are left out: one pasted vertical tab
// would make a whole page ill-formed.
std::string xml_escape(std::string_view text);

}  // namespace parvel::typst_markup
