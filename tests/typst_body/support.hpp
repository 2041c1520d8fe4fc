// Small builders for document nodes and a clean build state per test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "book_index/collector.hpp"
#include "rtl/direction.hpp"
#include "theme_config/style.hpp"
#include "tiptap/model.hpp"
#include "typst_engine/body/blocks.hpp"
#include "typst_engine/body/body.hpp"
#include "typst_engine/body/notes.hpp"
#include "typst_engine/markup/build_state.hpp"

namespace parvel::typst_body_test {

using tiptap::TiptapMark;
using tiptap::TiptapNode;

inline TiptapNode txt(std::string_view t, std::vector<TiptapMark> marks = {}) {
  return TiptapNode::text_with_marks(t, std::move(marks));
}
inline TiptapNode para(std::string_view t) { return TiptapNode::paragraph({txt(t)}); }
inline TiptapNode with_attr(TiptapNode n, std::string key, json::Value v) {
  n.set_attr(std::move(key), std::move(v));
  return n;
}
inline TiptapNode scene_break() { return TiptapNode("sceneBreak"); }

// A paragraph of n words "w1 w2 ...".
inline TiptapNode words_para(size_t n) {
  std::string t;
  for (size_t i = 1; i <= n; ++i) t += (i > 1 ? " w" : "w") + std::to_string(i);
  return para(t);
}

// The state a build starts with, on the calling thread.
inline void fresh_build_state() {
  using namespace typst_markup;
  rtl::set_rtl_for_language("en", false);
  rtl::set_digit_style_for_language(theme_config::NumberDigits::Auto, "en");
  rtl::rtl_flag_cell() = false;
  typst_tls_set_citations(std::nullopt);
  typst_tls_set_citation_counter(0);
  typst_tls_set_note_counter(0);
  typst_tls_set_endnotes_mode(false);
  typst_tls_clear_endnotes();
  typst_tls_clear_warnings();
  typst_tls_set_doc_id("");
  typst_tls_set_doc_title("");
  typst_tls_reset_boxed_depth();
  book_index::reset_index_collector();
}

inline theme_config::ProjectStyleConfig plain_style() {
  theme_config::ProjectStyleConfig s;
  s.first_para = theme_config::FirstPara::Plain;
  s.small_caps.enabled = false;
  s.body_text.indent_em = 1.5f;
  s.body_text.spacing_em = 0;
  return s;
}

// One node written as a nested block (no opening paragraph).
inline std::string block(const TiptapNode& node, const theme_config::ProjectStyleConfig& style = plain_style()) {
  bool pending = false;
  return typst_markup::typst_block_with_dir(node, typst_markup::BlockContext{style, pending, true, nullptr}, false);
}

// One node at the top level of a chapter body.
inline std::string top_block(const TiptapNode& node, const theme_config::ProjectStyleConfig& style = plain_style()) {
  bool pending = false;
  return typst_markup::typst_block_with_dir(node, typst_markup::BlockContext{style, pending, false, nullptr}, false);
}

inline std::string body(const std::vector<TiptapNode>& nodes, const theme_config::ProjectStyleConfig& style) {
  return typst_markup::typst_body(nodes, style, true, false, nullptr, false);
}

inline size_t count_of(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + needle.size())) ++n;
  return n;
}

class BuildStateTest : public ::testing::Test {
 protected:
  void SetUp() override { fresh_build_state(); }
  void TearDown() override { fresh_build_state(); }
};

}  // namespace parvel::typst_body_test
