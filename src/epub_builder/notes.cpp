/*
 * Numbers notes while pages are written, leaves a link at each reference and later writes the note
 * texts. Endnotes gather for a page of their own, Kindle footnotes for a shared notes page, and
 * other footnotes stay on the page that refers to them. Counters and pending texts live in
 * typst_markup state shared across calls: start_epub_notes resets it for a build and
 * start_page_notes before each page, and drain_footnote_asides empties a page's footnotes once its
 * references are written.
 */
#include "epub_builder/notes.hpp"

#include "epub_builder/page_passes.hpp"
#include "epub_builder/soft_hyphens.hpp"
#include "epub_builder/text_helpers.hpp"
#include "rtl/direction.hpp"
#include "typst_engine/markup/text_helpers.hpp"

namespace parvel::epub_builder {

namespace tm = typst_markup;

namespace {

// The visible form of a note number in the build's digit style.
std::string visible_number(uint32_t n) {
  // The localized form is for display; ids and links use plain decimal digits, so that both ends
  // of a link match in every digit style.
  const std::string ascii = std::to_string(n);
  switch (static_cast<rtl::DigitStyle>(rtl::digit_style_cell())) {
    case rtl::DigitStyle::ArabicIndic: {
      std::string out;
      tm::push_localized_digits(ascii, U'\u0660', out);
      return out;
    }
    case rtl::DigitStyle::ExtendedArabicIndic: {
      std::string out;
      tm::push_localized_digits(ascii, U'\u06F0', out);
      return out;
    }
    default:
      return ascii;
  }
}

constexpr std::string_view kNotesFile = "notes.xhtml";
constexpr std::string_view kEndnotesFile = "endnotes.xhtml";

}  // namespace

void start_epub_notes(shared::ExportTarget target) {
  tm::epub_tls_clear_notes();
  tm::epub_tls_clear_endnotes();
  tm::epub_tls_clear_note_numbers();
  tm::epub_tls_reset_endnote_counter();
  tm::epub_tls_reset_kindle_note_counter();
  tm::epub_tls_reset_chapter_note_counter();
  tm::epub_tls_set_kindle_footnotes(target == shared::ExportTarget::Kindle);
}

void start_proof_notes() {
  // The generic target switches the Kindle route off, so proof footnotes stay on their own page.
  start_epub_notes(shared::ExportTarget::Generic);
  tm::html_tls_clear_notes();
}

// Numbering starts again at 1 on each page. Endnote and Kindle counters are left alone, since
// their notes from all pages share one file and need distinct ids.
void start_page_notes() {
  tm::epub_tls_clear_note_numbers();
  tm::epub_tls_reset_chapter_note_counter();
}

std::string write_note_ref(std::string body, theme_config::NoteStyle style) {
  // Back links from another file need this name, so the current file must be set before a page's
  // references are written.
  const std::string file = tm::epub_tls_current_file();
  if (style == theme_config::NoteStyle::Endnote) {
    const uint32_t n = tm::epub_tls_next_endnote_number();
    const std::string num = std::to_string(n);
    // Endnotes go into the store called notes and Kindle footnotes into the one called endnotes.
    // The two take functions below follow the same crossing; changing one side alone would swap
    // the pages.
    tm::epub_tls_push_note({file + "#note-ref-" + num, n, std::move(body)});
    return "<a id=\"note-ref-" + num + "\" href=\"" + std::string(kEndnotesFile) + "#note-" + num + "\"><sup>" +
           visible_number(n) + "</sup></a>";
  }
  if (tm::epub_tls_kindle_footnotes()) {
    const uint32_t n = tm::epub_tls_next_kindle_note_number();
    const std::string num = std::to_string(n);
    tm::epub_tls_push_endnote({file + "#fnref-" + num, n, std::move(body)});
    return "<a epub:type=\"noteref\" role=\"doc-noteref\" href=\"" + std::string(kNotesFile) + "#fn-" + num +
           "\" id=\"fnref-" + num + "\"><sup>" + visible_number(n) + "</sup></a>";
  }
  const uint32_t n = tm::epub_tls_next_chapter_note_number();
  const std::string num = std::to_string(n);
  // The link below names no file, because the text ends up on the same page; ids such as fn-1 may
  // therefore recur from page to page.
  tm::epub_tls_push_note_number(n, std::move(body));
  return "<a epub:type=\"noteref\" role=\"doc-noteref\" href=\"#fn-" + num + "\" id=\"fnref-" + num + "\"><sup>" +
         visible_number(n) + "</sup></a>";
}

// Puts the number inside the first paragraph, so that it shares a line with the text. For note 3
// with one paragraph, the marker lands right after the opening tag; a body that starts with
// anything else gets it in front.
std::string number_note_body(uint32_t number, std::string_view body) {
  const std::string marker = "<sup class=\"se-footnote-num\">" + visible_number(number) + "</sup> ";
  size_t start = 0;
  while (start < body.size() && (body[start] == ' ' || body[start] == '\n' || body[start] == '\t' ||
                                 body[start] == '\r' || body[start] == '\f'))
    ++start;
  std::string_view rest = body.substr(start);
  // The closing bracket or space is part of the test, so a pre element is not taken for a
  // paragraph.
  if (rest.starts_with("<p>") || rest.starts_with("<p ")) {
    // The search runs on the whole body, not on rest, so the position also counts the leading
    // white space, which is kept.
    const size_t gt = body.find('>', start);
    if (gt != std::string_view::npos) {
      std::string out(body.substr(0, gt + 1));
      out += marker;
      out += body.substr(gt + 1);
      return out;
    }
  }
  return marker + std::string(body);
}

std::vector<NoteEntry> take_notes_page_entries() { return tm::epub_tls_take_endnotes(); }
std::vector<NoteEntry> take_endnote_entries() { return tm::epub_tls_take_notes(); }

std::string write_notes_page(const std::vector<NoteEntry>& entries) {
  std::string out = write_xhtml_page_head("Notes");
  out += "<section epub:type=\"footnotes\" role=\"doc-endnotes\" class=\"sp-notes\">";
  out += "\n  <h1>Notes</h1>\n";
  for (const auto& e : entries) {
    out += "\n<aside epub:type=\"footnote\" role=\"doc-footnote\" class=\"se-footnote\" id=\"fn-" +
           std::to_string(e.number) + "\">" + number_note_body(e.number, rewrite_image_refs_to_epub(e.xhtml)) +
           " <a href=\"" +
           xml_escape(e.back_link) + "\" epub:type=\"backlink\" role=\"doc-backlink\">\u21A9</a></aside>";
  }
  out += "\n</section>\n</body>\n</html>";
  return out;
}

std::string write_endnotes_page(const std::vector<NoteEntry>& entries, shared::ExportTarget target) {
  std::string items;
  for (const auto& e : entries) {
    // No marker is added here, as the ordered list numbers its items itself.
    items += "    <li id=\"note-" + std::to_string(e.number) + "\">" + rewrite_image_refs_to_epub(e.xhtml) + " <a href=\"" +
             xml_escape(e.back_link) + "\" epub:type=\"backlink\">\u21A9</a></li>\n";
  }
  // Done before the head and heading are joined on, so those stay free of soft hyphens.
  if (target == shared::ExportTarget::Kindle) items = insert_soft_hyphens_html(items);
  std::string out = write_xhtml_page_head("Endnotes");
  out += "<section epub:type=\"endnotes\" role=\"doc-endnotes\">";
  out += "\n  <h1>Endnotes</h1>\n  <ol>\n";
  out += items;
  out += "  </ol>\n</section>\n</body>\n</html>";
  return out;
}

std::string drain_footnote_asides() {
  std::string out;
  for (const auto& [number, body] : tm::epub_tls_note_numbers()) {
    out += "\n<aside epub:type=\"footnote\" role=\"doc-footnote\" class=\"se-footnote\" id=\"fn-" +
           std::to_string(number) + "\">" + number_note_body(number, body) + "</aside>";
  }
  // Clearing keeps these notes off the next page and makes a second call return nothing. The
  // counter is not reset here; start_page_notes does that.
  tm::epub_tls_clear_note_numbers();
  return out;
}

}  // namespace parvel::epub_builder
