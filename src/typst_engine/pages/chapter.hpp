// The running text of the book: chapters and plain sections with their page
// breaks and openers, full-page image documents, the restart of the page
// numbering and the Endnotes page. The opener is drawn by the preamble's
// chapter-header function; only the Background Cover opener draws its art
// and title itself and records by hand what chapter-header records.
#pragma once

#include <string>

#include "theme_config/style.hpp"
#include "typst_engine/markup/numbers.hpp"
#include "typst_engine/pages/document.hpp"

namespace parvel::typst_markup {

std::string typst_chapter(const CompileDocument& document, const theme_config::ProjectStyleConfig& style, bool first,
                          const BookPagesContext& book);
// The chapter opener alone (the call or the Background Cover opener).
std::string typst_chapter_opener(const CompileDocument& document, const theme_config::ProjectStyleConfig& style,
                                 const BookPagesContext& book);
// Empty when the document's image cannot be used.
std::string typst_full_page_image_document(const CompileDocument& document,
                                           const theme_config::ProjectStyleConfig& style, ImageBase image_base);
// Page counter back to 1 in the thread's digit style.
std::string typst_restart_page_numbering();
// Takes the collected endnotes and writes their page; empty without any or
// under footnotes.
std::string typst_endnotes_page(const theme_config::ProjectStyleConfig& style);

}  // namespace parvel::typst_markup
