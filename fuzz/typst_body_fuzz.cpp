// libFuzzer target for the Typst writers of document bodies and the
// back-of-book index, over hostile document JSON.
//
// The first byte chooses the opening treatment, the notes style, the scene
// break and the book's direction; the rest is a document's content JSON.
// Checks, for any input:
//   - nothing crashes, and the writers always give a result;
//   - the block and list depths and the current direction are restored;
//   - every index anchor is "ix-" and letters, digits and hyphens only.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.hpp"
#include "book_index/collector.hpp"
#include "book_index/writers.hpp"
#include "rtl/direction.hpp"
#include "tiptap/model.hpp"
#include "typst_engine/body/body.hpp"
#include "typst_engine/markup/build_state.hpp"

using namespace parvel;

namespace {


struct Doc {
  std::string title, content, doc_type;
  std::optional<std::string> chapter_kind;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  const std::string content(reinterpret_cast<const char*>(data + 1), size - 1);
  tiptap::set_log_writer(nullptr);

  theme_config::ProjectStyleConfig style;
  style.first_para = static_cast<theme_config::FirstPara>(mode & 3);
  style.small_caps.enabled = mode & 4;
  style.notes.style = (mode & 8) ? theme_config::NoteStyle::Endnote : theme_config::NoteStyle::Footnote;
  style.scene_break.style = static_cast<theme_config::SceneBreakStyle>((mode >> 4) % 6);
  const bool rtl_book = mode & 0x80;
  rtl::set_rtl_for_language(rtl_book ? "ar" : "en", false);
  rtl::rtl_flag_cell() = rtl_book;
  typst_markup::typst_tls_set_endnotes_mode(mode & 8);

  std::vector<Doc> docs{{"Chapter", content, "chapter", std::nullopt}, {"Index", "", "index", std::nullopt}};
  book_index::build_book_index(docs);
  const tiptap::TiptapDoc doc = tiptap::parse_doc_json(content);
  (void)typst_markup::typst_body(doc.content, style, true, false, nullptr, mode & 0x40);
  check(!typst_markup::typst_tls_in_boxed_block());
  check(!typst_markup::typst_tls_in_ordered_list());
  check(rtl::rtl_flag_cell() == rtl_book);

  for (const auto& m : book_index::index_collector().index->markers) {
    check(m.anchor.starts_with("ix-"));
    for (char c : m.anchor)
      check((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-');
  }
  (void)book_index::render_book_index_markup(style);
  (void)book_index::write_index_html(nullptr, true);
  (void)book_index::write_index_html_preview_docs(docs, false);
  book_index::reset_index_collector();
  typst_markup::typst_tls_clear_endnotes();
  typst_markup::typst_tls_clear_warnings();
  return 0;
}
