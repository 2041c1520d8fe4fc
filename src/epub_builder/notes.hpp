// Notes of an EPUB or proof build: the reference in the text, the number a
// note takes, and the pages and asides that collect the bodies.
//
// Three modes, by build: endnotes (the book's note style is endnote), the
// notes page (footnotes in a Kindle EPUB) and inline footnotes (every other
// case, the HTML proof included). Endnote and notes-page numbers run through
// the whole book; inline footnotes start from 1 on every page. Visible
// numbers follow the build's digit style; ids and hrefs keep ASCII digits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/shared_records.hpp"
#include "theme_config/style.hpp"
#include "typst_engine/markup/build_state.hpp"

namespace parvel::epub_builder {

using NoteEntry = typst_markup::EpubNote;

// Start of an EPUB build: note lists emptied, book-wide counters at 0, the
// notes page chosen for footnotes of a Kindle build.
void start_epub_notes(shared::ExportTarget target);
// Start of an HTML proof build: the same with the notes page off.
void start_proof_notes();
// Start of every page: the inline footnotes of the page emptied and
// numbered from 1 again.
void start_page_notes();

// Numbers the note in the current mode, files its body and returns the
// reference that stands in the text.
std::string write_note_ref(std::string body, theme_config::NoteStyle style);

// The body with <sup class="se-footnote-num">N</sup> and a space after the
// opening tag of a leading <p>, else in front.
std::string number_note_body(uint32_t number, std::string_view body);

// The filed notes of the two book-wide modes, in order; the lists are left empty.
std::vector<NoteEntry> take_notes_page_entries();
std::vector<NoteEntry> take_endnote_entries();

// The notes page ("notes.xhtml") of a Kindle build.
std::string write_notes_page(const std::vector<NoteEntry>& entries);
// The endnotes page ("endnotes.xhtml"); Kindle texts get soft hyphens.
std::string write_endnotes_page(const std::vector<NoteEntry>& entries, shared::ExportTarget target);

// The inline footnotes of the page as <aside> elements, in order; the list
// is left empty.
std::string drain_footnote_asides();

}  // namespace parvel::epub_builder
