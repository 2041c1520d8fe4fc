// A clean EPUB build state on the test's thread, and documents from JSON.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "book_index/collector.hpp"
#include "epub_builder/notes.hpp"
#include "epub_builder/text_helpers.hpp"
#include "rtl/direction.hpp"
#include "theme_config/style.hpp"
#include "tiptap/model.hpp"
#include "typst_engine/markup/build_state.hpp"

namespace epub_test {

using namespace parvel;

inline void reset_build(const char* language = "en") {
  namespace tm = typst_markup;
  tm::epub_tls_set_language(language);
  tm::epub_tls_set_current_file("section-0001.xhtml");
  tm::epub_tls_set_heading_base(0);
  tm::epub_tls_set_link_map({});
  tm::epub_tls_reset_image_counters();
  tm::epub_tls_take_heading_label();
  epub_builder::install_rendered_citations(std::nullopt);
  epub_builder::start_epub_notes(shared::ExportTarget::Generic);
  book_index::reset_index_collector();
  book_index::clear_index_registries();
  rtl::set_rtl_for_language(language, false);
  rtl::set_digit_style_for_language(theme_config::NumberDigits::Auto, language);
}

// A document from JSON text of its top-level nodes (strict reader, so quotes
// stay as written).
inline tiptap::TiptapDoc doc_of(const std::string& nodes_json) {
  auto doc = tiptap::read_doc_json("{\"type\":\"doc\",\"content\":[" + nodes_json + "]}");
  EXPECT_TRUE(doc.ok()) << nodes_json;
  return doc.ok() ? *doc : tiptap::TiptapDoc{};
}

inline tiptap::TiptapNode node_of(const std::string& json) {
  auto d = doc_of(json);
  return d.content.empty() ? tiptap::TiptapNode{} : d.content.front();
}

inline std::string para(const std::string& text) {
  return R"({"type":"paragraph","content":[{"type":"text","text":")" + text + R"("}]})";
}

}  // namespace epub_test
