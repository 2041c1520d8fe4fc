/*
 * Reworks markup that is already finished, as plain string passes that copy the text they don't
 * change. The heading pass walks h1 to h3 elements, turns the font size into a word length and
 * sends the content through the hyphenator, stepping round tags and entities. The two picture
 * passes share one regex walker, replace_image_refs, and differ in the callback that supplies the
 * new attribute: a package path or a data URL. The preview's references page wraps the section
 * built by write_references_section, and its citations come from state held for the calling
 * thread, so they must be installed before epub_tls_citation_page is called.
 */
#include "epub_builder/page_passes.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "epub_builder/chapter_heading.hpp"
#include "epub_builder/images.hpp"
#include "epub_builder/pages.hpp"
#include "epub_builder/soft_hyphens.hpp"
#include "epub_builder/text_helpers.hpp"
#include "fonts/builtin.hpp"
#include "platform/app_log.hpp"
#include "platform/file_io.hpp"
#include "platform/paths.hpp"
#include "tiptap/unicode.hpp"
#include "typst_engine/markup/build_state.hpp"
#include "typst_engine/markup/language.hpp"

namespace parvel::epub_builder {

namespace uni = tiptap::uni;

namespace {

// ASCII letters are settled without a table lookup, and U+00AA is the first letter beyond ASCII,
// so the lookup starts there. Digits, apostrophes and hyphens are not letters and therefore end a
// word: "don't" is handled as "don" and "t".
bool is_heading_letter(char32_t c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return c >= 0xAA && uni::is_alphabetic(c);
}

bool is_tag_name_end(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '>'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// The inline "font-size: N pt" of a start tag.
std::optional<float> inline_font_size_pt(std::string_view tag) {
  // The text between the key and the next "pt" must parse as one number. "font-size: 24pt" gives
  // 24, while "font-size:2em;margin:3pt" yields "2em;margin:3", where strtof stops early, so the
  // result is none and the caller uses the style's size.
  const size_t key = tag.find("font-size:");
  if (key == std::string_view::npos) return std::nullopt;
  const size_t from = key + 10;
  const size_t unit = tag.find("pt", from);
  if (unit == std::string_view::npos) return std::nullopt;
  const std::string number(trim(tag.substr(from, unit - from)));
  if (number.empty()) return std::nullopt;
  char* end = nullptr;
  const float value = std::strtof(number.c_str(), &end);
  if (end != number.c_str() + number.size()) return std::nullopt;
  return value;
}

// The heading's content with its long words broken into syllables.
void hyphenate_heading_content(std::string_view content, std::string& out, const HyphenLanguage& language,
                               size_t threshold) {
  std::string word;
  size_t i = 0;
  while (i < content.size()) {
    const char c = content[i];
    // Entities and tags are copied whole, so no soft hyphen can land inside "&amp;" or an
    // attribute. The pending word is flushed first to keep the output in order. Without a closing
    // character the rest of the content is copied as it stands.
    if (c == '&' || c == '<') {
      flush_hyphenated_word(word, out, language, threshold);
      const size_t end = content.find(c == '&' ? ';' : '>', i);
      const size_t stop = end == std::string_view::npos ? content.size() : end + 1;
      out.append(content.substr(i, stop - i));
      i = stop;
      continue;
    }
    const size_t start = i;
    const char32_t cp = uni::next_cp(content, i);
    if (is_heading_letter(cp)) {
      // The original bytes are collected rather than the code point, so a multi-byte letter
      // reaches the output unchanged.
      word.append(content.substr(start, i - start));
    } else {
      flush_hyphenated_word(word, out, language, threshold);
      out.append(content.substr(start, i - start));
    }
  }
  flush_hyphenated_word(word, out, language, threshold);
}

// A match of the picture reference pattern: where it stands, the attribute
// and the stored name.
struct RefMatch {
  size_t begin = 0;
  size_t end = 0;
  std::string attribute;
  std::string name;
};

// Each match in order, the text between matches kept, each match replaced by
// what `replace` gives.
template <typename Replace>
std::string replace_image_refs(std::string_view markup, Replace&& replace) {
  std::string out;
  out.reserve(markup.size());
  re2::StringPiece input(markup.data(), markup.size());
  re2::StringPiece groups[3];
  size_t pos = 0;
  while (pos <= markup.size() &&
         image_ref_attr_pattern().Match(input, pos, markup.size(), re2::RE2::UNANCHORED, groups, 3)) {
    // The groups point into markup itself, so pointer subtraction gives byte offsets. Progress
    // comes from the match's own length, which is why the pattern must not match empty text.
    const size_t begin = static_cast<size_t>(groups[0].data() - markup.data());
    const size_t end = begin + groups[0].size();
    out.append(markup.substr(pos, begin - pos));
    out += replace(RefMatch{begin, end, std::string(groups[1].data(), groups[1].size()),
                            std::string(groups[2].data(), groups[2].size())},
                   markup.substr(begin, end - begin));
    pos = end;
  }
  out.append(markup.substr(std::min(pos, markup.size())));
  return out;
}

// A cheap search that spares pages without pictures the regex walk; the callers return such markup
// unchanged.
bool has_image_trigger(std::string_view markup) {
  return markup.find("<img") != std::string_view::npos || markup.find("xlink:href") != std::string_view::npos;
}

}  // namespace

size_t heading_word_threshold(float relative_size) {
  // A relative size of 1 gives 32.7, held to 30; size 2 gives 16.4, cut to 16; size 4 gives 8.2,
  // cut to 8. The floor of 0.5 keeps the divisor above zero, and a NaN input ends at the lower
  // bound, 8.
  const float t = 18.0f / (std::max(relative_size, 0.5f) * 0.55f);
  // Cut toward zero; negative and undefined values give 0.
  const long cut = std::isnan(t) || t <= 0 ? 0 : (t >= 1e6f ? 1000000 : static_cast<long>(t));
  return static_cast<size_t>(std::clamp<long>(cut, 8, 30));
}

std::string hyphenate_headings(std::string_view page, std::string_view language,
                               const theme_config::ProjectStyleConfig& style) {
  const auto dict = hyphen_language_for(typst_markup::language_code(language));
  if (!dict) return std::string(page);
  std::string out;
  out.reserve(page.size() + 64);
  size_t pos = 0;
  while (true) {
    // The level digit and the character after it are both checked, so "<html", "<head", "<hr" and
    // "<h4" are passed over. The bound on at + 3 keeps both reads inside the page.
    size_t at = page.find("<h", pos);
    while (at != std::string_view::npos &&
           !(at + 3 < page.size() && page[at + 2] >= '1' && page[at + 2] <= '3' && is_tag_name_end(page[at + 3])))
      at = page.find("<h", at + 2);
    if (at == std::string_view::npos) break;
    const char level = page[at + 2];
    const size_t tag_end = page.find('>', at);
    const std::string closing = std::string("</h") + level + ">";
    const size_t close = tag_end == std::string_view::npos ? tag_end : page.find(closing, tag_end + 1);
    // A heading without its end tag stops the pass, and the final append copies the rest of the
    // page untouched.
    if (close == std::string_view::npos) break;

    float size_pt;
    // An inline size wins over the configured one. Otherwise, with a 24 pt header font and an h2
    // scale of 0.75, the heading is 18 pt; against a 12 pt body that is 1.5, and the threshold
    // becomes 21.
    if (auto inline_size = inline_font_size_pt(page.substr(at, tag_end - at))) {
      size_pt = *inline_size;
    } else {
      const float factor =
          level == '1' ? 1.0f : (level == '2' ? style.heading_scale.h2_scale : style.heading_scale.h3_scale);
      size_pt = factor * style.header_font_size;
    }
    const float body = style.body_size_pt > 0 ? style.body_size_pt : 11.0f;
    const size_t threshold = heading_word_threshold(size_pt / body);

    out.append(page.substr(pos, tag_end + 1 - pos));
    hyphenate_heading_content(page.substr(tag_end + 1, close - tag_end - 1), out, *dict, threshold);
    out += closing;
    pos = close + closing.size();
  }
  out.append(page.substr(pos));
  return out;
}

std::string rewrite_image_refs_to_epub(std::string_view markup) {
  if (!has_image_trigger(markup)) return std::string(markup);
  // The whole attribute is rebuilt. The name goes through image_ref_name, as it does for the
  // pictures pages.cpp writes itself, so both spell a reference alike.
  return replace_image_refs(markup, [](const RefMatch& m, std::string_view) {
    return m.attribute + "=\"" + std::string(kPageImagesHref) + image_ref_name(m.name) + "\"";
  });
}

std::string inline_preview_images(std::string_view markup, const std::filesystem::path& images_dir) {
  if (!has_image_trigger(markup)) return std::string(markup);
  return replace_image_refs(markup, [&](const RefMatch& m, std::string_view whole) {
    const auto found = resolve_chapter_image_path(images_dir, m.name);
    // A name that resolves to no path keeps its attribute as written, unlike a resolved file that
    // fails to read, whose attribute is emptied below.
    if (!found) return std::string(whole);
    auto bytes = read_picture_file(*found);
    if (!bytes.ok()) {
      const std::string line =
          "image not found on disk: " + platform::path_to_text_lossy(*found) + " \u2014 " + bytes.error();
      std::fprintf(stderr, "[epub] %s\n", line.c_str());
      write_app_log("epub", line);
      return m.attribute + "=\"\"";
    }
    // The media type follows the text after the last dot, so "a.b.jpg" counts as "jpg"; a name
    // without a dot is taken as "png".
    const size_t dot = m.name.rfind('.');
    const std::string ext = dot == std::string::npos ? std::string("png") : m.name.substr(dot + 1);
    return m.attribute + "=\"data:" + image_media_type(ext) + ";base64," + fonts::base64_encode(*bytes) + "\"";
  });
}

std::string write_references_html_page(const typst_markup::RenderedCitations& citations,
                                       std::string_view base_css) {
  // False leaves out the Kindle soft hyphens. The section's rules follow the base sheet in the
  // style element, so at equal specificity they win.
  const auto [css, section] = write_references_section(citations, false);
  return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"UTF-8\">\n<style>" + std::string(base_css) + "\n" +
         css + "\n</style></head>\n<body>" + section + "</body></html>";
}

std::optional<std::string> epub_tls_citation_page(std::string_view base_css) {
  const auto& citations = typst_markup::epub_tls_citations();
  if (!citations || citations->entries.empty()) return std::nullopt;
  return write_references_html_page(*citations, base_css);
}

}  // namespace parvel::epub_builder
