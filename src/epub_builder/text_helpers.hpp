// Small text pieces that every XHTML and XML writer of the EPUB shares:
// escaping, links, page heads, number words, picture media types and the
// entity at the start of escaped text. All are pure functions except the
// page head, which reads the build's language and direction.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/value.hpp"
#include "theme_config/style.hpp"
#include "tiptap/model.hpp"
#include "typst_engine/markup/build_state.hpp"
#include "typst_engine/markup/citation_runs.hpp"

namespace parvel::epub_builder {

// The one escape for text put into XHTML and XML (see its declaration).
using typst_markup::xml_escape;

// Whether the trimmed text starts with "scheme:" followed by something, the
// scheme being two or more ASCII letters, digits, "+", "-" or "." that starts
// with a letter ("mailto:x" yes; "C:\x", "#note-1", "page.xhtml", "ab:" no).
bool has_url_scheme(std::string_view text);

// Whether an external link may become a live link in a page: http, https
// and mailto in any case. Other schemes (javascript:, data:, file: ...)
// stay plain text.
bool is_safe_link_href(std::string_view href);

// The address a page's link is written with: a safe link's address as a valid
// URI. None (and a "link" warning of the build) when it is not safe or cannot
// be made valid; the link's text is then written alone.
std::optional<std::string> writable_link_href(std::string_view href);

// A scene-break glyph from the book style for insertion into markup: escaped,
// except that complete numeric character references ("&#160;", "&#x2042;")
// and the five XML entity references pass as they are.
std::string escape_glyph(std::string_view glyph);

// "</name>" for each name, last first.
void close_open_tags(const std::vector<std::string>& names, std::string& out);

// Each key's nodes as the compact JSON text of {"type":"doc","content":[...]}.
std::vector<std::pair<std::string, std::string>> nodes_to_doc_json_strings(
    const std::vector<std::pair<std::string, std::vector<json::Value>>>& lists);

// The lines a paragraph of these inline nodes takes: one per 16 words of the
// nodes' own text (at least one), plus one per hard break.
uint32_t estimate_paragraph_lines(const std::vector<tiptap::TiptapNode>& nodes);

// The first `word_count` words of the fragment's text in
// <span class="sc-lead">, closed at the first blank after them or at the
// first tag; the fragment unchanged when not enabled.
std::string wrap_small_caps_lead(bool enabled, uint32_t word_count, std::string_view fragment);

// "\n<p class=\"se-first-paragraph{suffix}\">" with the lead-in applied.
std::string first_paragraph_html(bool enabled, uint32_t word_count, std::string_view fragment,
                                 std::string_view class_suffix);

// The escaped text of a page's <title>; "Untitled" for a blank title.
std::string page_title_text(std::string_view title);

// The prologue of every page up to and including <body>, in the build's
// language and direction; the inline style (when not empty) goes unescaped
// into a <style> element.
std::string write_xhtml_page_head(std::string_view title, std::string_view inline_style = {});

// <span class="chapter-label-inline">LABEL</span> and a space.
std::string chapter_label_inline_span(std::string_view label);

// "Zero", "Twenty-One", "One Hundred Five"; 1000 and more in digits.
std::string number_in_english_words(uint64_t value);

// The extension a prepared picture gets: jpg, png, gif, webp or svg ("jpg"
// for any other).
std::string epub_image_extension(std::string_view extension);

// The media type of a picture by its extension ("image/png" for unknown).
std::string image_media_type(std::string_view extension);

// The file name's extension is jpg, jpeg, png or webp (any case).
bool is_fadeable_raster_image(std::string_view path);

// The entity at the start of escaped text: its length in bytes and the
// character of the five XML entities. (0, none) when the text does not start
// with "&"; (1, "&") for an "&" without a later ";"; (length, none) for other
// names.
std::pair<size_t, std::optional<std::string>> decode_leading_entity(std::string_view text);

// A compile document needs right-to-left handling: its title has a
// right-to-left letter, or a top-level node of its stored content holds
// right-to-left text (unreadable content counts as empty).
bool has_rtl_text(std::string_view title, std::string_view content);

// One face of a font family: its variant name ("regular", "bold" ...) and
// the font file's bytes.
struct FontFaceBytes {
  std::string variant;
  std::string_view bytes;
};
// The family has a "bold" face whose file differs from its "regular" one.
bool has_distinct_bold_face(const std::vector<FontFaceBytes>& faces);

// Installs the rendered citations for the page writers (none removes them)
// and sets the citation ordinal back to 0.
void install_rendered_citations(std::optional<typst_markup::RenderedCitations> citations);

// The title colour of a background-cover chapter heading and its picture's
// opacity declaration ("opacity:0.40;" below 100 percent, else empty).
std::pair<std::string, std::string> bg_cover_title_colour(const theme_config::ProjectStyleConfig& style);

}  // namespace parvel::epub_builder
