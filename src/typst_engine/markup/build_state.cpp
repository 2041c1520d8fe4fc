#include "typst_engine/markup/build_state.hpp"

#include "tiptap/unicode.hpp"
#include "typst_engine/book_world.hpp"

namespace parvel::typst_markup {

namespace {

struct TypstCells {
  std::optional<RenderedCitations> citations;
  uint64_t citation_counter = 0;
  uint32_t note_counter = 0;
  bool endnotes_mode = false;
  std::vector<std::pair<uint32_t, std::string>> endnotes;
  std::map<std::string, std::string, std::less<>> link_labels;
  std::string doc_title;
  std::string doc_id;
  std::optional<std::string> heading_label;
  std::vector<ExportWarning> warnings;
  uint32_t boxed_depth = 0;
  uint32_t ordered_list_depth = 0;
  bool preview_mode = false;
};

struct EpubCells {
  std::optional<RenderedCitations> citations;
  uint64_t citation_counter = 0;
  std::map<std::string, uint32_t, std::less<>> document_files;
  std::map<std::string, uint32_t, std::less<>> heading_files;
  std::map<std::string, std::string, std::less<>> link_map;
  uint32_t endnote_counter = 0;
  std::vector<EpubNote> endnotes;
  bool kindle_footnotes = false;
  uint32_t kindle_note_counter = 0;
  std::vector<EpubNote> kindle_notes;
  std::vector<std::pair<uint32_t, std::string>> chapter_notes;
  uint32_t chapter_note_counter = 0;
  uint32_t blocks = 0;
  uint32_t text_paragraphs = 0;
  uint32_t images = 0;
  uint32_t images_with_alt = 0;
  std::string language;
  std::string current_file;
  std::optional<std::string> heading_label;
  uint64_t heading_base = 0;
};

struct DocxCells {
  std::optional<RenderedCitations> citations;
  uint64_t citation_counter = 0;
};

// Puts a writer's running citation number at the document's first citation.
void start_document(const std::optional<RenderedCitations>& citations, uint64_t& counter, size_t position) {
  if (citations && position < citations->document_starts.size()) counter = citations->document_starts[position];
}

thread_local TypstCells t_typst;
thread_local EpubCells t_epub;
thread_local DocxCells t_docx;

std::optional<std::string> heading_label_for(const tiptap::TiptapNode& node, uint64_t number) {
  if (!node.heading_level()) return std::nullopt;
  return "h-" + std::to_string(number);
}

// " in \"TITLE\"" when the document has a title.
std::string in_document_part() {
  if (t_typst.doc_title.empty()) return {};
  return " in \"" + t_typst.doc_title + "\"";
}

std::optional<std::string> doc_id_or_none() {
  if (t_typst.doc_id.empty()) return std::nullopt;
  return t_typst.doc_id;
}

template <typename Map>
std::optional<typename Map::mapped_type> lookup(const Map& map, std::string_view key) {
  auto it = map.find(key);
  if (it == map.end()) return std::nullopt;
  return it->second;
}

}  // namespace

// ---- Typeset book ----

void typst_tls_set_citations(std::optional<RenderedCitations> citations) { t_typst.citations = std::move(citations); }
const std::optional<RenderedCitations>& typst_tls_citations() { return t_typst.citations; }
uint64_t typst_tls_next_citation_index() { return t_typst.citation_counter++; }
void typst_tls_set_citation_counter(uint64_t value) { t_typst.citation_counter = value; }
void typst_tls_start_document_citations(size_t position) {
  start_document(t_typst.citations, t_typst.citation_counter, position);
}

std::optional<std::pair<std::string, bool>> typst_tls_citation_markup(uint64_t index) {
  const auto& rc = t_typst.citations;
  if (!rc || index >= rc->citations.size()) return std::nullopt;
  std::string markup;
  citation_runs_markup(rc->citations[index], markup);
  return std::make_pair(std::move(markup), rc->note_style);
}

std::string typst_tls_bibliography_page(const theme_config::ProjectStyleConfig& style) {
  const auto& rc = t_typst.citations;
  if (!rc || rc->entries.empty()) return {};
  return bibliography_markup(*rc, style);
}

void typst_tls_set_file_root(std::string_view path) {
  if (!path.empty() && path.front() == '/') typst_engine::file_root_cell() = "/";
}
void typst_tls_reset_file_root() { typst_engine::file_root_cell().reset(); }
std::optional<std::string> typst_tls_file_root() { return typst_engine::file_root_cell(); }

void typst_tls_set_note_counter(uint32_t value) { t_typst.note_counter = value; }
uint32_t typst_tls_next_note_number() { return ++t_typst.note_counter; }
void typst_tls_set_endnotes_mode(bool on) { t_typst.endnotes_mode = on; }
bool typst_tls_endnotes_mode() { return t_typst.endnotes_mode; }
void typst_tls_push_endnote(uint32_t number, std::string markup) {
  t_typst.endnotes.emplace_back(number, std::move(markup));
}
void typst_tls_clear_endnotes() { t_typst.endnotes.clear(); }
std::vector<std::pair<uint32_t, std::string>> typst_tls_take_endnotes() {
  auto out = std::move(t_typst.endnotes);
  t_typst.endnotes.clear();
  return out;
}
const std::vector<std::pair<uint32_t, std::string>>& typst_tls_endnotes() { return t_typst.endnotes; }

void typst_tls_set_link_labels(std::map<std::string, std::string> labels) {
  t_typst.link_labels.clear();
  for (auto& [k, v] : labels) t_typst.link_labels.emplace(k, std::move(v));
}
std::optional<std::string> typst_tls_link_label(std::string_view doc_id) { return lookup(t_typst.link_labels, doc_id); }

void typst_tls_set_doc_title(std::string_view title) { t_typst.doc_title = title; }
void typst_tls_set_doc_id(std::string_view id) { t_typst.doc_id = id; }
std::string typst_tls_doc_title() { return t_typst.doc_title; }
std::string typst_tls_doc_id() { return t_typst.doc_id; }

void typst_tls_set_heading_label(const tiptap::TiptapNode& node, size_t position) {
  t_typst.heading_label = heading_label_for(node, static_cast<uint64_t>(position) + 1);
}
std::optional<std::string> typst_tls_take_heading_label() {
  auto out = std::move(t_typst.heading_label);
  t_typst.heading_label.reset();
  return out;
}

void typst_tls_warn_missing_image(std::string_view source) {
  std::string message = "\"" + std::string(source) + "\"" + in_document_part() +
                        ": missing or not a readable image (PNG/JPEG/GIF/WEBP). Delete it and re-insert as PNG or JPG.";
  t_typst.warnings.push_back(ExportWarning{"image", std::move(message), doc_id_or_none()});
}
void typst_tls_warn_external_image() {
  std::string message = "External image URL" + in_document_part() +
                        " was never saved locally. Delete it and re-insert using the image picker.";
  t_typst.warnings.push_back(ExportWarning{"image", std::move(message), doc_id_or_none()});
}
void typst_tls_warn_unusable_link(std::string_view address) {
  std::string message = "The link address \u201c" + std::string(address) + "\u201d" + in_document_part() +
                        " is not a web or e-mail address that can be written, so its text is exported without the "
                        "link. Correct the address or remove the link.";
  t_typst.warnings.push_back(ExportWarning{"link", std::move(message), doc_id_or_none()});
}
void typst_tls_clear_warnings() { t_typst.warnings.clear(); }
std::vector<ExportWarning> typst_tls_take_warnings() {
  auto out = std::move(t_typst.warnings);
  t_typst.warnings.clear();
  return out;
}

void typst_tls_enter_boxed_block() { ++t_typst.boxed_depth; }
void typst_tls_leave_boxed_block() {
  if (t_typst.boxed_depth > 0) --t_typst.boxed_depth;
}
void typst_tls_reset_boxed_depth() { t_typst.boxed_depth = 0; }
bool typst_tls_in_boxed_block() { return t_typst.boxed_depth != 0; }
void typst_tls_enter_ordered_list() { ++t_typst.ordered_list_depth; }
void typst_tls_leave_ordered_list() {
  if (t_typst.ordered_list_depth > 0) --t_typst.ordered_list_depth;
}
bool typst_tls_in_ordered_list() { return t_typst.ordered_list_depth != 0; }

void typst_tls_set_preview_mode(bool on) { t_typst.preview_mode = on; }
bool typst_tls_preview_mode() { return t_typst.preview_mode; }

// ---- EPUB and HTML pages ----

void epub_tls_set_citations(RenderedCitations citations) {
  t_epub.citations = std::move(citations);
  t_epub.citation_counter = 0;
}
void html_tls_set_citations(RenderedCitations citations) { epub_tls_set_citations(std::move(citations)); }
void epub_tls_clear_citations() {
  t_epub.citations.reset();
  t_epub.citation_counter = 0;
}
const std::optional<RenderedCitations>& epub_tls_citations() { return t_epub.citations; }
uint64_t epub_tls_next_citation_index() { return t_epub.citation_counter++; }
void epub_tls_start_document_citations(size_t position) {
  start_document(t_epub.citations, t_epub.citation_counter, position);
}
void epub_tls_set_citation_counter(uint64_t value) { t_epub.citation_counter = value; }

std::optional<std::pair<std::string, bool>> epub_tls_write_citation_runs(uint64_t index,
                                                                         const CitationRunsWriter& write_runs) {
  const auto& rc = t_epub.citations;
  if (!rc || index >= rc->citations.size()) return std::nullopt;
  // Copied out first: the writer may touch other cells of this thread.
  CitationRuns runs = rc->citations[index];
  const bool note_style = rc->note_style;
  return std::make_pair(write_runs(runs), note_style);
}

void epub_tls_set_anchor_set_a(const std::map<std::string, uint32_t>& document_files) {
  t_epub.document_files = {document_files.begin(), document_files.end()};
}
void epub_tls_set_anchor_set_b(std::map<std::string, uint32_t> heading_files) {
  t_epub.heading_files = {std::make_move_iterator(heading_files.begin()), std::make_move_iterator(heading_files.end())};
}
void epub_tls_set_link_map(std::map<std::string, std::string> link_map) {
  t_epub.link_map = {std::make_move_iterator(link_map.begin()), std::make_move_iterator(link_map.end())};
}
std::optional<uint32_t> epub_tls_has_anchor_a(std::string_view key) { return lookup(t_epub.document_files, key); }
std::optional<uint32_t> epub_tls_has_anchor_b(std::string_view key) { return lookup(t_epub.heading_files, key); }
std::optional<std::string> epub_tls_lookup_link(std::string_view doc_id) { return lookup(t_epub.link_map, doc_id); }

void epub_tls_reset_endnote_counter() { t_epub.endnote_counter = 0; }
uint32_t epub_tls_next_endnote_number() { return ++t_epub.endnote_counter; }
void epub_tls_reset_kindle_note_counter() { t_epub.kindle_note_counter = 0; }
uint32_t epub_tls_next_kindle_note_number() { return ++t_epub.kindle_note_counter; }
void epub_tls_reset_chapter_note_counter() { t_epub.chapter_note_counter = 0; }
uint32_t epub_tls_next_chapter_note_number() { return ++t_epub.chapter_note_counter; }
void epub_tls_set_kindle_footnotes(bool on) { t_epub.kindle_footnotes = on; }
bool epub_tls_kindle_footnotes() { return t_epub.kindle_footnotes; }

void epub_tls_clear_notes() { t_epub.endnotes.clear(); }
void html_tls_clear_notes() { t_epub.endnotes.clear(); }
void epub_tls_clear_endnotes() { t_epub.kindle_notes.clear(); }
void epub_tls_clear_note_numbers() { t_epub.chapter_notes.clear(); }
void epub_tls_push_note(EpubNote note) { t_epub.endnotes.push_back(std::move(note)); }
void epub_tls_push_endnote(EpubNote note) { t_epub.kindle_notes.push_back(std::move(note)); }
void epub_tls_push_note_number(uint32_t number, std::string xhtml) {
  t_epub.chapter_notes.emplace_back(number, std::move(xhtml));
}
std::vector<EpubNote> epub_tls_take_notes() {
  auto out = std::move(t_epub.endnotes);
  t_epub.endnotes.clear();
  return out;
}
std::vector<EpubNote> epub_tls_take_endnotes() {
  auto out = std::move(t_epub.kindle_notes);
  t_epub.kindle_notes.clear();
  return out;
}
const std::vector<std::pair<uint32_t, std::string>>& epub_tls_note_numbers() { return t_epub.chapter_notes; }

void epub_tls_reset_paragraph_counter() {
  t_epub.blocks = 0;
  t_epub.text_paragraphs = 0;
}
void epub_tls_bump_block_counter() { ++t_epub.blocks; }
void epub_tls_count_paragraph(std::string_view text) {
  ++t_epub.blocks;
  if (!tiptap::uni::trim(text).empty()) ++t_epub.text_paragraphs;
}
std::pair<uint32_t, uint32_t> epub_tls_block_counts() { return {t_epub.blocks, t_epub.text_paragraphs}; }

void epub_tls_reset_image_counters() {
  t_epub.images = 0;
  t_epub.images_with_alt = 0;
}
void epub_tls_count_image() { ++t_epub.images; }
void epub_tls_count_image_with_alt(std::string_view alt) {
  ++t_epub.images;
  if (!tiptap::uni::trim(alt).empty()) ++t_epub.images_with_alt;
}
std::pair<uint32_t, uint32_t> epub_tls_image_counts() { return {t_epub.images, t_epub.images_with_alt}; }

void epub_tls_set_language(std::string_view language) {
  t_epub.language = language.empty() ? std::string("en") : xml_escape(language);
}
void html_tls_set_language(const theme_config::BookMetadata& metadata) { epub_tls_set_language(metadata.language); }
std::string epub_tls_language() { return t_epub.language; }

void epub_tls_set_current_file(std::string name) { t_epub.current_file = std::move(name); }
void html_tls_set_preview_file() { t_epub.current_file = "preview.xhtml"; }
std::string epub_tls_current_file() { return t_epub.current_file; }

void epub_tls_set_heading_base(uint64_t base) { t_epub.heading_base = base; }
void epub_tls_set_heading_label(const tiptap::TiptapNode& node, size_t position) {
  t_epub.heading_label = heading_label_for(node, t_epub.heading_base + static_cast<uint64_t>(position) + 1);
}
std::optional<std::string> epub_tls_take_heading_label() {
  auto out = std::move(t_epub.heading_label);
  t_epub.heading_label.reset();
  return out;
}

// ---- DOCX ----

void docx_tls_set_citations(std::optional<RenderedCitations> citations) {
  t_docx.citations = std::move(citations);
  t_docx.citation_counter = 0;
}
uint64_t docx_tls_next_citation_index() { return t_docx.citation_counter++; }
void docx_tls_start_document_citations(size_t position) {
  start_document(t_docx.citations, t_docx.citation_counter, position);
}
std::optional<std::pair<CitationRuns, bool>> docx_tls_citation_text(uint64_t index) {
  const auto& rc = t_docx.citations;
  if (!rc || index >= rc->citations.size()) return std::nullopt;
  return std::make_pair(rc->citations[index], rc->note_style);
}

std::string xml_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      case '\t':
      case '\n':
      case '\r': out += c; break;
      default: {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20) break;  // not an XML 1.0 character
        // U+FFFE and U+FFFF: EF BF BE, EF BF BF.
        if (b == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
            (static_cast<unsigned char>(text[i + 2]) == 0xBE || static_cast<unsigned char>(text[i + 2]) == 0xBF)) {
          i += 2;
          break;
        }
        out += c;
      }
    }
  }
  return out;
}

}  // namespace parvel::typst_markup
