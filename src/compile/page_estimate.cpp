/*
 * Estimates page counts from stored word counts, title lengths and node counts, never laying text
 * out. Both estimators walk the documents once, reading each one's content for its nodes and
 * adding up lines or pages as floats. They divide by a page's capacity, round up once at the end,
 * raise the result to at least 1 and pass it through the saturating conversion. The manuscript
 * estimator uses constants where the other derives its capacity from the style.
 */
#include "compile/page_estimate.hpp"

#include <cmath>

#include "tiptap/model.hpp"
#include "tiptap/unicode.hpp"
#include "typst_engine/body/images.hpp"

namespace parvel::compile {

namespace {

// Paragraphs and scene breaks of one document, from one reading of it.
struct NodeCounts {
  uint32_t paragraphs = 0;
  uint32_t scene_breaks = 0;
};

// How many nodes of each type the stored content holds, read without its
// tree. Unreadable content counts as the empty document (and is reported as
// every reader of stored content reports it).
std::vector<uint32_t> count_types(std::string_view content, const std::vector<std::string_view>& types) {
  // Empty content skips both readers, so it gives zeros without a report.
  if (!content.empty()) {
    auto counts = tiptap::count_node_types(content, types);
    if (counts.ok()) return std::move(counts).value();
    (void)tiptap::parse_doc_json(content);
  }
  // One zero per requested type, so callers can index the result without checking its size.
  return std::vector<uint32_t>(types.size(), 0);
}

NodeCounts count_nodes(std::string_view content) {
  static const std::vector<std::string_view> kTypes = {"paragraph", "horizontalRule", "sceneBreak"};
  const std::vector<uint32_t> n = count_types(content, kTypes);
  // The indexes follow the order of kTypes; both break types are added into one count.
  return NodeCounts{n[0], n[1] + n[2]};
}

// max and min that answer the other operand when one is NaN.
float fmax32(float a, float b) { return std::fmax(a, b); }

// Title lines beyond the first of a chapter title, at `per_line` characters.
float extra_title_lines(const std::string& title, float per_line) {
  const float n = static_cast<float>(tiptap::uni::count_code_points(title));
  // 80 code points at 35.27 per line round up to 3 lines, so 2 are extra. An empty title would
  // give -1 and is raised to 0.
  return fmax32(std::ceil(n / per_line) - 1.0f, 0.0f);
}

float word_sum(const std::vector<CompileDocument>& documents) {
  uint32_t words = 0;
  for (const auto& d : documents) words += d.word_count;  // wraps like the stored counts' sum
  return static_cast<float>(words);
}

}  // namespace

uint32_t count_doc_nodes_of_types(std::string_view content_json, const std::vector<std::string_view>& types) {
  uint32_t count = 0;
  for (uint32_t n : count_types(content_json, types)) count += n;
  return count;
}

uint32_t saturating_page_count(float pages) {
  if (std::isnan(pages) || pages <= 0.0f) return 0;
  // 4294967040 is the largest float below 2^32. Casting a float of 2^32 or more to uint32_t is
  // undefined, as is casting NaN, so both are caught before the cast.
  if (pages >= 4294967040.0f) return 4294967295u;
  return static_cast<uint32_t>(pages);
}

uint32_t estimate_page_count_default(const std::vector<CompileDocument>& documents) {
  const float w = word_sum(documents);
  uint32_t chapters = 0;
  uint32_t scene_breaks = 0;
  float t = 0;
  for (const auto& d : documents) {
    if (d.starts_chapter) {
      ++chapters;
      t += extra_title_lines(d.title, 35.268753f);
    }
    scene_breaks += count_nodes(d.content).scene_breaks;
  }
  const float c = static_cast<float>(chapters);
  const float s = static_cast<float>(scene_breaks);
  // One chapter of 1000 words with a short title and no breaks gives 3.07 + 0.83 = 3.90, hence 4
  // pages.
  float pages = std::ceil(w / 325.4802f + c * 0.83000004f + s * 0.5f / 29.07f + t * 16.0f / 24.0f / 29.07f);
  return saturating_page_count(fmax32(pages, 1.0f));
}

uint32_t estimate_page_count(const std::vector<CompileDocument>& documents,
                             const theme_config::ProjectStyleConfig& style) {
  const auto& ps = style.print_specs;
  const auto& bt = style.body_text;
  const theme_config::TrimSize trim = theme_config::trim_size(ps.page_size);
  const float pw = static_cast<float>(trim.width_in);
  const float ph = static_cast<float>(trim.height_in);

  float cw = bt.hyphenate ? 0.48f : 0.5f;
  if (bt.text_align == "justify") cw *= 0.98f;

  const float tw = pw - ps.margin_inner_in - ps.margin_outer_in;
  const float th = ph - ps.margin_top_in - ps.margin_bottom_in;
  const float body = style.body_size_pt;
  const float lh = bt.line_height;
  const float hf = style.header_font_size;

  // Inches become points at 72 each: a 4.5 inch text width with 12 pt body and cw 0.5 gives 324 /
  // 6 = 54 characters per line. The floors here and below keep the later divisors positive even
  // when the margins exceed the page.
  const float cpl = fmax32(tw * 72.0f / (body * cw), 30.0f);
  const float lpp = fmax32(th * 72.0f / (body * lh), 10.0f);
  const float wpp = fmax32(cpl * lpp / 6.0f, 150.0f);
  const float ct = fmax32(0.7f * tw * 72.0f / (cw * hf), 5.0f);

  const float w = word_sum(documents);
  uint32_t chapters = 0;
  uint32_t paragraphs = 0;
  uint32_t scene_breaks = 0;
  float e = 0;
  float d_pages = 0;
  for (const auto& d : documents) {
    if (d.starts_chapter) {
      ++chapters;
      e += extra_title_lines(d.title, ct);
    }
    const NodeCounts counts = count_nodes(d.content);
    paragraphs += counts.paragraphs;
    scene_breaks += counts.scene_breaks;
    if (d.doc_type == "full_page_image" && d.title_image_path && !d.title_image_path->empty()) {
      const auto flags = typst_markup::full_page_image_flags(d.content);
      if (flags.spread) {
        d_pages += 2.5f;
      } else if (flags.begin_on == typst_markup::BeginOn::Next) {
        d_pages += 1.0f;
      } else {
        d_pages += 1.5f;
      }
    }
  }

  const float c = static_cast<float>(chapters);
  const float p = static_cast<float>(paragraphs);
  const float s = static_cast<float>(scene_breaks);
  // Extra title lines are converted from header size into body lines, so they can share the
  // division by lpp.
  const float t = hf * 1.15f * e / (body * lh);
  // Only the Block style adds a gap per paragraph, at least 0.6 em, turned into lines by dividing
  // by the line height.
  const float x0 = bt.para_style == theme_config::ParaStyle::Block ? p * fmax32(bt.spacing_em, 0.6f) / lh : 0.0f;
  const float x = x0 + s * (2.0f * style.scene_break.spacing_em / lh + 1.0f);
  const float sink = static_cast<float>(style.chapter_header.sink_pct);
  // Keep the grouping: float addition depends on order, and a tiny difference next to a whole
  // number changes what ceil returns.
  const float pages = std::ceil(t / lpp + ((c * (sink / 100.0f + 0.5f) + w / wpp) + x / lpp) + d_pages);
  return saturating_page_count(fmax32(pages, 1.0f));
}

}  // namespace parvel::compile
