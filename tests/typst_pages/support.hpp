// Builders for compile documents and a clean build state per test.
#pragma once

#include <gtest/gtest.h>
#include <vips/vips.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../support/temp_dir.hpp"
#include "book_index/collector.hpp"
#include "rtl/direction.hpp"
#include "theme_config/style.hpp"
#include "tiptap/model.hpp"
#include "typst_engine/markup/build_state.hpp"
#include "typst_engine/pages/document.hpp"

namespace parvel::typst_pages_test {

using test_support::TempDir;

using compile::CompileItemKind;
using typst_markup::BookPagesContext;
using typst_markup::CompileDocument;
using tiptap::TiptapNode;

// Builds small documents, nodes and styles for page tests and resets the state that the page
// writers share. A CompileDocument starts in doc, which uses the id as its title too; chapter_doc
// adds the chapter settings. Nodes made by txt and para go through content_json, whose JSON string
// becomes the document's content. Call fresh_build_state before writing markup, or notes, warnings
// and modes of an earlier test carry over.
inline CompileDocument doc(std::string id, std::string type, CompileItemKind kind = CompileItemKind::Chapter,
                           bool opens = false) {
  CompileDocument d;
  // Copied here, because the next line moves the id away.
  d.id = id;
  d.title = std::move(id);
  d.doc_type = std::move(type);
  d.kind = kind;
  d.starts_chapter = opens;
  return d;
}

inline CompileDocument chapter_doc(std::string id, std::optional<int32_t> number = std::nullopt) {
  CompileDocument d = doc(std::move(id), "chapter", CompileItemKind::Chapter, true);
  d.chapter_number = number;
  return d;
}

inline TiptapNode txt(std::string_view t, std::vector<tiptap::TiptapMark> marks = {}) {
  return TiptapNode::text_with_marks(t, std::move(marks));
}
inline TiptapNode para(std::string_view t) { return TiptapNode::paragraph({txt(t)}); }

inline std::string content_json(std::vector<TiptapNode> nodes) {
  tiptap::TiptapDoc d;
  d.content = std::move(nodes);
  return tiptap::doc_json_from_nodes(d);
}

inline void fresh_build_state(std::string_view language = "en") {
  using namespace typst_markup;
  rtl::set_rtl_for_language(language, false);
  rtl::set_digit_style_for_language(theme_config::NumberDigits::Auto, language);
  // Has to follow the call that sets the language's direction, since it copies that result into
  // the current flag.
  rtl::rtl_flag_cell() = rtl::rtl_language_cell();
  typst_tls_set_citations(std::nullopt);
  typst_tls_set_citation_counter(0);
  typst_tls_set_note_counter(0);
  typst_tls_set_endnotes_mode(false);
  typst_tls_clear_endnotes();
  typst_tls_clear_warnings();
  typst_tls_set_preview_mode(false);
  typst_tls_reset_boxed_depth();
  book_index::reset_index_collector();
}

// Turns off first-paragraph styling and small caps, so that body text is not wrapped in extra
// markup.
inline theme_config::ProjectStyleConfig plain_style() {
  theme_config::ProjectStyleConfig s;
  s.first_para = theme_config::FirstPara::Plain;
  s.small_caps.enabled = false;
  return s;
}

// A small real PNG.
inline std::string png_file(const std::filesystem::path& path) {
  (void)VIPS_INIT("test");
  VipsImage* img = nullptr;
  vips_black(&img, 8, 8, nullptr);
  vips_pngsave(img, path.c_str(), nullptr);
  // The image is owned here and has to be released after saving.
  g_object_unref(img);
  return path.string();
}

// Counts without overlap: "aa" occurs once in "aaa". The piece must not be empty, or the search
// would never advance.
inline size_t count_of(std::string_view text, std::string_view piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string_view::npos; at = text.find(piece, at + piece.size())) ++n;
  return n;
}

inline bool has(std::string_view text, std::string_view piece) { return text.find(piece) != std::string_view::npos; }

}  // namespace parvel::typst_pages_test
