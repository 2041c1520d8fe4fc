// The page-estimate check mode: the figures that feed the page estimates,
// both estimates, and the page count of a really typeset PDF of the book with
// its ratio to the estimate.
#include <charconv>
#include <cstdio>

#include "compile/batch_request.hpp"
#include "compile/compile_document.hpp"
#include "compile/page_estimate.hpp"
#include "db/style_store.hpp"
#include "main/batch/batch_modes.hpp"
#include "main/batch/cli_export.hpp"
#include "platform/unicode.hpp"
#include "typst_engine/book/pdf_book.hpp"

namespace parvel::batch {

namespace fs = std::filesystem;

std::string shortest_float(float v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string estimate_ratio_text(uint32_t real_pages, uint32_t estimate) {
  const float ratio = static_cast<float>(real_pages) / static_cast<float>(estimate);
  const float percent = (ratio - 1.0f) * 100.0f;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f  (%+.1f%%)", static_cast<double>(ratio), static_cast<double>(percent));
  return buf;
}

namespace {

void line(const std::string& text = "") { std::fputs((text + "\n").c_str(), stdout); }

std::string rule(std::string_view name, size_t run) {
  std::string out = "\u2500\u2500 " + std::string(name) + " ";
  for (size_t i = 0; i < run; ++i) out += "\u2500";
  return out;
}

int stop(const std::string& text) {
  std::fflush(stdout);
  std::fputs((text + "\n").c_str(), stderr);
  std::fflush(stderr);
  return 1;
}

size_t scalar_count(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace

int page_estimate_check_cli(const Args& args) {
  auto parsed = parse_page_estimate_args(args);
  if (auto* exit = std::get_if<BatchExit>(&parsed)) return finish(*exit);
  const PageEstimateArgs& a = std::get<PageEstimateArgs>(parsed);

  auto conn = open_cli_project(a.project_path);
  if (!conn.ok()) return stop("Failed to open " + a.project_path + ": " + conn.error());
  auto documents = compile::collect_compile_documents(*conn);
  if (!documents.ok()) return stop("Failed to walk draft: " + documents.error());
  auto style = db::load_project_style(*conn);
  if (!style.ok()) return stop("Failed to load project style: " + style.error());

  uint32_t words = 0, paragraphs = 0, breaks = 0;
  size_t chapters = 0, longest = 0;
  for (const auto& d : *documents) {
    words += d.word_count;
    paragraphs += compile::count_doc_nodes_of_types(d.content, {"paragraph"});
    breaks += compile::count_doc_nodes_of_types(d.content, {"horizontalRule", "sceneBreak"});
    if (d.starts_chapter) {
      ++chapters;
      longest = std::max(longest, scalar_count(d.title));
    }
  }

  line(rule("Project data", 30));
  line("total_words:       " + std::to_string(words));
  line("chapter_count:     " + std::to_string(chapters));
  line("paragraph_count:   " + std::to_string(paragraphs));
  line("scene_break_count: " + std::to_string(breaks));
  line("longest chapter title: " + std::to_string(longest) + " chars");
  line();

  const theme_config::ProjectStyleConfig& s = *style;
  line(rule("Style config (print)", 22));
  line("body_size_pt:      " + shortest_float(s.body_size_pt));
  line("line_height:       " + shortest_float(s.body_text.line_height));
  line(std::string("hyphenate:         ") + (s.body_text.hyphenate ? "true" : "false"));
  line("text_align:        " + s.body_text.text_align);
  line(std::string("para_style:        ") +
       (s.body_text.para_style == theme_config::ParaStyle::Indented ? "Indented" : "Block"));
  line("spacing_em:        " + shortest_float(s.body_text.spacing_em));
  line("sink_pct:          " + std::to_string(s.chapter_header.sink_pct));
  line("header_font_size:  " + shortest_float(s.header_font_size));
  line("scene_break spacing_em: " + shortest_float(s.scene_break.spacing_em));
  line();

  const uint32_t print_pages = compile::estimate_page_count(*documents, s);
  const uint32_t docx_pages = compile::estimate_page_count_default(*documents);
  line(rule("Estimates", 34));
  line("estimated print pages: " + std::to_string(print_pages));
  line("estimated docx pages:  " + std::to_string(docx_pages));
  line();

  install_cli_writers();
  const compile::FontCachePtr fonts = cli_font_set();
  fs::path folder = fs::path(a.project_path).parent_path();
  if (folder.empty()) folder = ".";
  const std::string output = (fs::path(a.out_dir) / (a.title + "_page_estimate_check.pdf")).string();
  compile::CompileRequest request = compile::batch_print_pdf_request(output, a.title, "Page Estimate Check", s);
  request.project_images_dir = platform::to_valid_utf8(folder.native());

  line(rule("Compiling real PDF (this can take a bit)", 2));
  std::fflush(stdout);
  auto real = typst_book::compile_pdf_for_estimate(request, *documents, s, fonts);
  if (!real.ok()) return stop("PDF compile failed: " + real.error());
  line("real print pages:  " + std::to_string(*real));
  line("PDF written to:    " + output);
  line();
  line(rule("Result", 37));
  line("real / estimate ratio: " + estimate_ratio_text(*real, print_pages));
  std::fflush(stdout);
  return 0;
}

}  // namespace parvel::batch
