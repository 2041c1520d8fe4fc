// The index page of each output format, from the index in the calling
// thread's collector: a Typst block (the engine looks up the folios through
// the labels placed at the markers), XHTML for the EPUB and for the proof
// preview, and the cross-reference text of a DOCX index field. Without an
// index every writer gives the empty text (the DOCX text none).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "book_index/collector.hpp"
#include "theme_config/style.hpp"

namespace parvel::book_index {

// ---- Typst ----

std::string render_book_index_markup(const theme_config::ProjectStyleConfig& style);
std::string write_index_typst(const BookIndex& index, const theme_config::ProjectStyleConfig& style);
// "()" or ("a", "b",) (a one-element array keeps its comma).
std::string index_page_keys_typst(const std::vector<std::string>& anchors);
// ". #emph[See] ..." or, nested, " (#emph[see also] ...)"; empty without see targets.
std::string format_index_cross_refs_typst(const IndexRefs& refs, bool nested);

// ---- XHTML ----

// Reference labels by EPUB file name; absent in the first pass of the builder.
using FileLabels = std::map<std::string, std::string>;

std::string write_index_html(const FileLabels* file_labels, bool links);
// Preview references name the titles of the compile documents.
std::string write_index_html_preview(const std::vector<std::string>& document_titles, bool links);
template <typename Docs>
std::string write_index_html_preview_docs(const Docs& docs, bool links) {
  std::vector<std::string> titles;
  for (const auto& d : docs) titles.push_back(d.title);
  return write_index_html_preview(titles, links);
}
// "ixe-" and the lower-cased text: ASCII letters and digits kept, white space
// runs one "-", every other character "u" and its hexadecimal code point.
std::string index_entry_slug(std::string_view text);
std::string format_index_refs_epub(const FileLabels* file_labels, const std::vector<std::string>& anchors);
std::string format_index_refs_preview(const std::vector<std::string>& document_titles,
                                      const std::vector<uint32_t>& documents);
std::string format_index_cross_refs_html(const BookIndex& index, bool links, const IndexRefs& refs, bool nested);
// Each target linked (or underlined) when it names a main entry, else escaped text.
std::vector<std::string> index_ref_links(const std::vector<std::string>& targets, const BookIndex& index, bool links);

// ---- DOCX ----

// "See ..." or "See also ..." for the entry (or sub-entry) of the term,
// handed out once per entry and build; none otherwise.
std::optional<std::string> format_index_cross_refs(std::string_view term, std::string_view sub);

}  // namespace parvel::book_index
