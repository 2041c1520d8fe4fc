/*
 * Builds the XHTML text of single book pages from a CompileDocument. write_section_page chooses a
 * writer by doc_type and falls back to write_chapter_page for kinds it does not name. Pages with
 * notes render their body first and then drain the collected asides, so that order matters.
 * Language, text direction and rendered citations are read from build state, which must be set
 * before a page is written. The index page is written with markers around its entries, and
 * fill_index_section later replaces that stretch using the file titles. Kindle pages differ in
 * places: they take soft hyphens and show some pictures as CSS backgrounds with the fade encoded
 * in the file name.
 */
#include "epub_builder/pages.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>

#include "book_index/writers.hpp"
#include "epub_builder/citation_runs.hpp"
#include "epub_builder/contents.hpp"
#include "epub_builder/page_passes.hpp"
#include "epub_builder/css_values.hpp"
#include "epub_builder/chapter_heading.hpp"
#include "epub_builder/inline_styles.hpp"
#include "epub_builder/notes.hpp"
#include "epub_builder/soft_hyphens.hpp"
#include "epub_builder/special_sections.hpp"
#include "epub_builder/text_helpers.hpp"
#include "fonts/builtin.hpp"
#include "platform/unicode.hpp"
#include "rtl/direction.hpp"
#include "theme_config/colors.hpp"
#include "tiptap/copyright_placeholders.hpp"
#include "tiptap/unicode.hpp"
#include "typst_engine/body/images.hpp"
#include "typst_engine/markup/build_state.hpp"
#include "typst_engine/markup/text_helpers.hpp"

namespace parvel::epub_builder {

using compile::CompileDocument;
using compile::CompileItemKind;
using shared::ExportTarget;
using theme_config::ProjectStyleConfig;

namespace {

// The page's note asides, their pictures pointing into the package.
std::string note_asides() { return rewrite_image_refs_to_epub(drain_footnote_asides()); }

// Closes what write_xhtml_page_head opened. The full-page picture writers that build their own
// html element spell out the closing tags themselves.
constexpr std::string_view kPageEnd = "\n</body>\n</html>";
constexpr std::string_view kXhtmlNs = "http://www.w3.org/1999/xhtml";
constexpr std::string_view kOpsNs = "http://www.idpf.org/2007/ops";
constexpr std::string_view kSvgNs = "http://www.w3.org/2000/svg";
constexpr std::string_view kXlinkNs = "http://www.w3.org/1999/xlink";

std::string slug_of(std::string_view id) {
  std::string out;
  typst_markup::push_slug_chars(id, out);
  return out;
}

// Turns a percentage into the fraction that SVG opacity expects: 45 becomes 0.45.
std::string two_decimals(uint32_t percent) { return css_number(static_cast<float>(percent) / 100.0f, 2); }

// The view points into the document's own string, so it is valid only while that document lives
// unchanged. An absent path reads as empty.
std::string_view image_path_of(const CompileDocument& doc) {
  return doc.title_image_path ? std::string_view(*doc.title_image_path) : std::string_view();
}

// These kinds go through write_chapter_page but get a class of their own there, and their heading
// shows just the title line, without lead or picture.
bool is_plain_backmatter(std::string_view kind) {
  return kind == "teaser" || kind == "book_club" || kind == "acknowledgments";
}

// The style text of a title alignment, kept to a CSS keyword.
std::string title_align_css(const ProjectStyleConfig& style) {
  return css_keyword_or(style.chapter_header.title_align, "center");
}

std::string chapter_epub_type(const CompileDocument& doc) {
  // An explicit kind wins; only without one is the type derived from the title, with front matter
  // tested before back matter.
  if (doc.chapter_kind) return *doc.chapter_kind;
  if (doc.is_front_matter) return front_matter_epub_type(doc.title);
  if (doc.is_back_matter) return back_matter_epub_type(doc.title);
  return "chapter";
}

std::string chapter_section_open(const CompileDocument& doc) {
  const std::string type = chapter_epub_type(doc);
  // The plain kinds are tested first, so a teaser that is also flagged as front matter still gets
  // the back matter classes.
  const char* cls = is_plain_backmatter(doc.doc_type) ? "backmatter sp-plain-backmatter"
                    : doc.is_front_matter            ? "frontmatter"
                    : doc.is_back_matter             ? "backmatter"
                                                     : "chapter";
  return "<section epub:type=\"" + xml_escape(type) + "\" role=\"" + epub_type_role(type) + "\" class=\"" + cls +
         "\" id=\"section-" + slug_of(doc.id) + "\">";
}

// The body of a page: kindle pages get soft hyphens.
std::string page_body(const CompileDocument& doc, const ProjectStyleConfig& style, bool first, bool nested,
                      ExportTarget target) {
  return write_page_body(doc.content, style, first, nested, target == ExportTarget::Kindle);
}

// The page grows in a fixed order: head and section tag, heading block, body, note asides, closing
// tags. The heading layouts below fill only the block string, except for the background cover,
// which also rebuilds the start of the page.
std::string write_chapter_page(const CompileDocument& doc, const ProjectStyleConfig& style, ExportTarget target) {
  const theme_config::ChapterHeaderConfig& h = style.chapter_header;
  const bool kindle = target == ExportTarget::Kindle;
  std::string page = write_xhtml_page_head(doc.title) + chapter_section_open(doc);
  // A chapter without a word of text (an "Index" a converter left empty)
  // does not start a chapter in the count, but its page is still a chapter's
  // and carries its title as every other one does. A chapter with words
  // opens on its first page only: the pages its scenes go on to hold none.
  const bool empty_chapter = doc.doc_type == "chapter" && doc.kind == CompileItemKind::Chapter && doc.word_count == 0 &&
                             doc.show_heading && !tiptap::uni::trim(doc.title).empty();
  // Front and back matter need both the show_heading flag and a title to get a heading, whereas a
  // document that starts a chapter gets the block whatever its title holds.
  const bool heading_block = doc.starts_chapter || empty_chapter ||
                             ((doc.is_front_matter || doc.is_back_matter) && doc.show_heading && !doc.title.empty());
  if (heading_block) {
    const std::string_view image_path = image_path_of(doc);
    const bool has_image = !image_path.empty();
    // Hiding applies only when there is a picture to stand in for the title; a chapter without one
    // keeps its heading even with the setting on.
    const bool hidden = h.hide_title_with_image && has_image;
    std::string figure;
    if (has_image) {
      std::string file = image_path_file_name(image_path);
      // The name is empty when the path has no final component or the name is not valid UTF-8, and
      // a fixed name then fills the reference.
      if (file.empty()) file = "ornament.png";
      // With the title hidden, the alt text carries it so that it is still there for screen
      // readers. Otherwise the alt is empty, since the heading already says the same.
      figure = "<figure class=\"chapter-ornament\"><img src=\"../Images/" + image_ref_name(file) + "\" alt=\"" +
               (h.hide_title_with_image ? xml_escape(doc.title) : std::string()) + "\" style=\"width:" +
               std::to_string(style.doc_image_size) + "%;max-width:100%;height:auto;\"/></figure>";
    }
    // Negative numbers are treated as absent. Without that test the cast to uint32_t would wrap,
    // turning -1 into 4294967295.
    const std::string number =
        doc.chapter_number && *doc.chapter_number >= 0
            ? format_chapter_number(static_cast<uint32_t>(*doc.chapter_number), h.number_format)
            : std::string();
    auto [lead, line] = chapter_heading_parts(number, doc.title, style);
    lead = rewrite_image_refs_to_epub(lead);
    const std::string& position = h.chapter_image_position;
    std::string block = sink_space_div(style);
    if (is_plain_backmatter(doc.doc_type)) {
      block += line;
    } else if (!has_image) {
      block += lead + line;
    } else if (position == "Background Cover") {
      // This layout has no sink space: the picture is the heading's ground.
      page = write_xhtml_page_head(doc.title, "body, section { margin: 0; padding: 0; }") + chapter_section_open(doc);
      // The page has just been started afresh with margin-free CSS. That is harmless because it
      // held only the head and section tag so far; content added to it before this point would be
      // lost.
      auto [colour, image_style] = bg_cover_title_colour(style);
      std::string file = image_path_file_name(image_path);
      // On Kindle the picture can be a CSS background, which has no opacity of its own, so the
      // fade has to be in the file. With opacity 40, "art/sky.jpg" is referenced as
      // "sky-fade40.jpg", and a picture must be stored under exactly that name.
      if (kindle && h.bg_cover_image_opacity < 100 && is_fadeable_raster_image(file))
        file = faded_image_file_name(image_path, h.bg_cover_image_opacity);
      const std::string ref = image_ref_name(file);
      if (hidden) {
        // This assigns rather than appends, which drops the sink space put into block earlier, as
        // do the other background cover forms.
        block = "\n  <div class=\"chapter-bg-cover-header\" style=\"margin:0 0 1.5em;\"><img src=\"../Images/" + ref +
                "\" alt=\"" + xml_escape(doc.title) + "\" style=\"display:block;width:100%;height:auto;margin:0;" +
                image_style + "\"/></div>";
      } else {
        const std::string label = chapter_label_and_number_html(style, number, colour);
        const std::string title = "<h1 style=\"color:" + colour + ";margin:0;\">" + xml_escape(doc.title) + "</h1>";
        if (kindle) {
          block = "\n  <div class=\"chapter-bg-cover-header\" style=\"background-image:url(../Images/" + ref +
                  ");background-size:cover;background-position:center;background-repeat:no-repeat;padding:3em 2em "
                  "2.5em;text-align:" +
                  title_align_css(style) + ";\">\n    <div>\n      " + label + title + "\n    </div>\n  </div>";
        } else {
          // The relative position makes this div the frame for the absolutely placed picture, and
          // the z-index lifts the text above it. The picture is hidden from assistive technology
          // because the title stands beside it as real text.
          block = "\n  <div class=\"chapter-bg-cover-header\" style=\"position:relative;overflow:hidden;padding:3em "
                  "2em 2.5em;text-align:" +
                  title_align_css(style) + ";\">\n    <img src=\"../Images/" + ref +
                  "\" alt=\"\" aria-hidden=\"true\" style=\"position:absolute;top:0;left:0;width:100%;height:100%;"
                  "object-fit:cover;" +
                  image_style + "\"/>\n    <div style=\"position:relative;z-index:2;\">\n      " + label + title +
                  "\n    </div>\n  </div>";
        }
      }
    } else if (hidden) {
      // With the title hidden, the lead and the title line are both left out, and the picture
      // alone follows the sink space.
      block += "\n  " + figure;
    } else if (position == "Below Title") {
      block += lead + line + "\n  " + figure;
    } else if (position == "Side-by-Side") {
      block += "\n  <div style=\"display:flex;align-items:center;gap:1em;\">" + figure +
               std::string(tiptap::uni::trim(line)) + "</div>";
    } else {
      // This is also the layout for a position value that matches none of the names above: the
      // picture stands between the lead and the title line.
      block += lead + "\n  " + figure + line;
    }
    page += block;
  }
  // An opening scene counts as first even when the document does not itself start a chapter. Both
  // flags are passed on to write_page_body.
  const bool first = doc.starts_chapter || doc.kind == CompileItemKind::ChapterOpeningScene;
  const bool nested = doc.kind == CompileItemKind::FrontMatter || doc.kind == CompileItemKind::BackMatter;
  page += "\n";
  page += page_body(doc, style, first, nested, target);
  // This drains the notes gathered so far, so it must follow the body; called earlier, it would
  // miss the notes of this page. Here the asides stay inside the section, while framed puts them
  // after it.
  page += note_asides();
  page += "\n</section>";
  page += kPageEnd;
  return page;
}

// A page that frames one special section: head, section, asides, end.
std::string framed(std::string_view title, std::string_view section, std::string_view inline_style = {}) {
  std::string page = write_xhtml_page_head(title, inline_style);
  page += section;
  // The section arrives as finished text, so the notes from its body are already waiting when they
  // are drained here.
  page += note_asides();
  page += kPageEnd;
  return page;
}

std::string write_full_page_image_document(const CompileDocument& doc, const ProjectStyleConfig& style) {
  const std::string_view path = image_path_of(doc);
  // Without a picture the result is an empty string, not an empty page, so the caller has to allow
  // for that.
  if (path.empty()) return {};
  auto [w, h] = page_view_box(style.print_specs.page_size);
  // A spread covers two pages side by side, so only the width doubles: a 600 by 900 box becomes
  // 1200 by 900.
  if (typst_markup::full_page_image_flags(doc.content).spread) w *= 2;
  const std::string title = page_title_text(doc.title);
  const std::string file = image_ref_name(image_path_file_name(path));
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n<html xmlns=\"";
  out += kXhtmlNs;
  out += "\" xmlns:epub=\"";
  out += kOpsNs;
  out += "\" xml:lang=\"" + std::string(typst_markup::epub_tls_language()) + "\"";
  if (rtl::rtl_language_cell()) out += " dir=\"rtl\" class=\"se-rtl\"";
  out += ">\n<head>\n  <meta charset=\"UTF-8\"/>\n  <title>" + title +
         "</title>\n  <style>\n    @page { margin: 0; padding: 0; }\n    html, body { margin: 0; padding: 0; width: "
         "100%; height: 100%; }\n    svg { display: block; }\n  </style>\n</head>\n<body "
         "class=\"sp-full-page-image\">\n  <svg xmlns=\"";
  out += kSvgNs;
  out += "\" xmlns:xlink=\"";
  out += kXlinkNs;
  // The image has the same size as the view box, and "meet" scales it to fit whole and centred,
  // leaving bands where the proportions differ instead of cropping.
  out += "\"\n       version=\"1.1\" width=\"100%\" height=\"100%\"\n       viewBox=\"0 0 " + std::to_string(w) + " " +
         std::to_string(h) + "\"\n       preserveAspectRatio=\"xMidYMid meet\" role=\"img\" aria-label=\"" + title +
         "\">\n    <title>" + title + "</title>\n    <image width=\"" + std::to_string(w) + "\" height=\"" +
         std::to_string(h) + "\"\n           xlink:href=\"../Images/" + file +
         "\"\n           preserveAspectRatio=\"xMidYMid meet\"/>\n  </svg>\n</body>\n</html>";
  return out;
}

}  // namespace

// "art/sky.png" gives "sky.png". A name that is not valid UTF-8 gives an empty string, which
// callers test for to choose a fallback or leave the picture out.
std::string image_path_file_name(std::string_view path) {
  const std::string name = std::filesystem::path(std::string(path)).filename().string();
  return platform::is_valid_utf8(name) ? name : std::string();
}

// Percent encoding comes first because it makes the URL; XML escaping then makes that URL fit for
// a quoted attribute. In the reverse order the "&" and ";" of an entity would themselves be open
// to percent encoding.
std::string image_ref_name(std::string_view name) { return xml_escape(fonts::percent_encode(name)); }

// "art/Sky.JPEG" at 40 gives "Sky-fade40.jpg", and "sky.webp" gives "sky-fade40.png": both JPEG
// spellings become "jpg" and other extensions become "png". The directory is dropped, so pictures
// with the same stem, percentage and resulting extension share one name.
std::string faded_image_file_name(std::string_view path, uint8_t percent) {
  const std::filesystem::path p{std::string(path)};
  std::string stem = p.stem().string();
  if (!platform::is_valid_utf8(stem)) stem = "cover";
  std::string ext = p.extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  const char* out_ext = ext == "jpg" || ext == "jpeg" ? "jpg" : "png";
  return stem + "-fade" + std::to_string(percent) + "." + out_ext;
}

std::string section_image_file_name(const CompileDocument& doc, uint8_t percent, bool fading) {
  const std::string name = image_path_file_name(image_path_of(doc));
  // The faded name is used only when all three conditions hold. Otherwise the plain name is
  // returned, and a fade is left to the markup that shows the picture.
  if (percent < 100 && fading && is_fadeable_raster_image(name)) return faded_image_file_name(name, percent);
  return name;
}

std::pair<uint32_t, uint32_t> page_view_box(theme_config::PageSize size) {
  static constexpr std::array<std::pair<uint32_t, uint32_t>, 9> kBoxes = {{
      {500, 800}, {525, 800}, {550, 850}, {600, 900}, {614, 921}, {532, 846}, {583, 827}, {850, 1100}, {827, 1169},
  }};
  // The enum's numeric value is the index, so the table must keep the order of PageSize. A value
  // past the ninth entry falls back to 600 by 900.
  const size_t i = static_cast<size_t>(size);
  return i < kBoxes.size() ? kBoxes[i] : kBoxes[3];
}

// Writes a page whose body is a single SVG picture. It has no section element in that form, so it
// offers no section id to link to; css_class appears only on the empty section written when there
// is no picture.
std::string write_full_page_image_page(const CompileDocument& doc, theme_config::PageSize size,
                                       std::string_view page_type, std::string_view css_class,
                                       const std::optional<std::string>& file_name, uint8_t opacity) {
  const std::string_view path = image_path_of(doc);
  if (path.empty()) {
    return write_xhtml_page_head(doc.title, "body { margin: 0; padding: 0; }") + "<section epub:type=\"" +
           xml_escape(page_type) + "\" class=\"" + xml_escape(css_class) + "\"></section>" + std::string(kPageEnd);
  }
  // With a picture, a title page is marked as "cover" on the body; the empty form above keeps the
  // type it was given.
  const std::string_view body_type = page_type == "titlepage" ? std::string_view("cover") : page_type;
  // A file name passed in is used as it is, even when empty. Only a name derived from the path
  // gets the fixed fallback.
  std::string file = file_name ? *file_name : image_path_file_name(path);
  if (!file_name && file.empty()) file = "cover.jpg";
  // Full opacity writes no attribute; 45 writes opacity="0.45".
  const std::string opacity_attr = opacity >= 100 ? std::string() : " opacity=\"" + two_decimals(opacity) + "\"";
  const auto [w, h] = page_view_box(size);
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n<html xmlns=\"";
  out += kXhtmlNs;
  out += "\" xmlns:epub=\"";
  out += kOpsNs;
  out += "\" xml:lang=\"" + std::string(typst_markup::epub_tls_language()) + "\"";
  if (rtl::rtl_language_cell()) out += " dir=\"rtl\" class=\"se-rtl\"";
  out += ">\n<head>\n  <meta charset=\"UTF-8\"/>\n  <title>" + page_title_text(doc.title) +
         "</title>\n  <style>\n    @page { margin: 0; padding: 0; }\n    html, body { margin: 0; padding: 0; width: "
         "100%; height: 100%; }\n    svg { display: block; }\n  </style>\n</head>\n<body epub:type=\"" +
         xml_escape(body_type) + "\">\n  <svg xmlns=\"";
  out += kSvgNs;
  out += "\" xmlns:xlink=\"";
  out += kXlinkNs;
  out += "\"\n       version=\"1.1\" width=\"100%\" height=\"100%\"\n       viewBox=\"0 0 " + std::to_string(w) + " " +
         std::to_string(h) + "\"\n       preserveAspectRatio=\"xMidYMid meet\">\n    <image width=\"" +
         std::to_string(w) + "\" height=\"" + std::to_string(h) + "\"\n           xlink:href=\"../Images/" +
         image_ref_name(file) + "\"\n           preserveAspectRatio=\"xMidYMid meet\"" + opacity_attr +
         "/>\n  </svg>\n</body>\n</html>";
  return out;
}

std::string write_title_page(std::string_view title, std::string_view subtitle, std::string_view author,
                             const ProjectStyleConfig& style) {
  const theme_config::TitlePageConfig& t = style.special_pages.title_page;
  std::string page = write_xhtml_page_head(title, "body { margin: 0; padding: 0; }");
  page += "<section epub:type=\"titlepage\" class=\"sp-title-page\">";
  page += "\n  <h1" + title_inline_style(t.title_style, style) + ">" + xml_escape(title) + "</h1>\n";
  // Text made only of whitespace counts as missing. When subtitle and author are both missing, the
  // styled div is left out too, so no empty box remains under the title.
  const bool has_subtitle = !tiptap::uni::trim(subtitle).empty();
  const bool has_author = !tiptap::uni::trim(author).empty();
  if (has_subtitle || has_author) {
    page += "  <div" + element_inline_style(t.body_style, style) + ">\n";
    if (has_subtitle) page += "    <p>" + xml_escape(subtitle) + "</p>\n";
    if (has_author) page += "    <p>" + xml_escape(author) + "</p>\n";
    page += "  </div>\n";
  }
  page += "</section>";
  page += kPageEnd;
  return page;
}

std::string write_index_page(const CompileDocument& doc) {
  std::string page = write_xhtml_page_head(doc.title);
  page += "<section epub:type=\"index\" role=\"doc-index\" class=\"backmatter sp-index\" id=\"section-" +
          slug_of(doc.id) + "\">\n  <h1>" + xml_escape(doc.title) + "</h1>\n";
  // The entries between the markers are provisional, written without file titles. The markers must
  // stay in the page untouched until fill_index_section has run, as it finds its place by them.
  page += kIndexOpenMarker;
  page += "\n";
  page += book_index::write_index_html(nullptr, true);
  page += kIndexCloseMarker;
  page += "\n</section>";
  page += kPageEnd;
  return page;
}

std::string fill_index_section(std::string_view page, const std::map<std::string, std::string>& file_titles) {
  const size_t open = page.find(kIndexOpenMarker);
  const size_t close = page.find(kIndexCloseMarker);
  // A page without both markers in the right order comes back unchanged, so pages other than the
  // index can be passed in as well.
  if (open == std::string_view::npos || close == std::string_view::npos || open >= close) return std::string(page);
  std::string out(page.substr(0, open));
  out += book_index::write_index_html(&file_titles, true);
  // Copying resumes after the closing marker, so both markers vanish with the old entries. A
  // second call on the result therefore changes nothing.
  out += page.substr(close + kIndexCloseMarker.size());
  return out;
}

// Returns the style rules first and the section second, and both callers unpack the pair in that
// order. The rules belong in the page's head, since the section refers to them only by class name.
std::pair<std::string, std::string> write_references_section(const typst_markup::RenderedCitations& citations,
                                                             bool kindle) {
  std::string entries;
  size_t widest = 0;
  bool any_label = false;
  for (size_t i = 0; i < citations.entries.size(); ++i) {
    std::string runs;
    write_text_runs_html(citations.entries[i], runs);
    // The list of labels may be shorter than the list of entries, or have gaps; such an entry is
    // written without a label span. The pointer avoids copying the label's runs.
    const std::optional<typst_markup::CitationRuns>* label =
        i < citations.labels.size() && citations.labels[i] ? &citations.labels[i] : nullptr;
    if (label) {
      std::string label_html;
      write_text_runs_html(**label, label_html);
      entries += "    <p class=\"se-reference se-numbered\"><span class=\"se-ref-label\">" + label_html + " </span>" +
                 runs + "</p>\n";
    } else {
      entries += "    <p class=\"se-reference\">" + runs + "</p>\n";
    }
  }
  for (const auto& label : citations.labels) {
    if (!label) continue;
    any_label = true;
    size_t chars = 0;
    // Width is counted in code points, not bytes, with the space around each run trimmed, so
    // accented letters don't widen the column. A label "[12]" counts as 4.
    for (const typst_markup::CitationRun& run : *label) chars += tiptap::uni::count_code_points(tiptap::uni::trim(run.text));
    widest = std::max(widest, chars);
  }
  // The hyphens go into the entries before the section is put together, which leaves the title in
  // the h1 untouched.
  if (kindle) entries = insert_soft_hyphens_html(entries);
  std::string rules;
  if (any_label) {
    // A widest label of 4 characters gives 0.55 * 4 + 0.6 = 2.8em. The padding and the equal
    // negative indent start the first line at the margin, the label box fills those 2.8em, and
    // later lines align with the entry text. The label resets text-indent because it would
    // otherwise inherit the negative value.
    const std::string w = css_number(0.55f * static_cast<float>(widest) + 0.6f, 2);
    rules = "p.se-reference { margin: 0 0 0.75em 0; padding-left: " + w + "em; text-indent: -" + w +
            "em; text-align: left; }\np.se-reference .se-ref-label { display: inline-block; width: " + w +
            "em; text-indent: 0; }";
  } else if (citations.hanging_indent) {
    // Without labels, the style's hanging indent decides. When labels exist this flag has no
    // effect, as the label column already indents the entries.
    rules = "p.se-reference { margin: 0 0 0.75em 0; padding-left: 2em; text-indent: -2em; text-align: left; }";
  } else {
    rules = "p.se-reference { margin: 0 0 0.75em 0; text-indent: 0; text-align: left; }";
  }
  std::string section = "<section epub:type=\"bibliography\" role=\"doc-bibliography\">\n  <h1>" +
                        xml_escape(citations.title) + "</h1>\n" + entries + "</section>";
  return {std::move(rules), std::move(section)};
}

std::string write_references_page(const typst_markup::RenderedCitations& citations, bool kindle) {
  auto [rules, section] = write_references_section(citations, kindle);
  return write_xhtml_page_head(citations.title, rules) + section + std::string(kPageEnd);
}

// There are three shapes: the title laid over a picture, the picture alone, and the title alone.
// Only the picture alone has no section id, because write_full_page_image_page writes it, and
// section_page_has_section_id relies on this.
std::string write_part_page(const CompileDocument& doc, const ProjectStyleConfig& style, ExportTarget target) {
  const theme_config::PartPageConfig& part = style.special_pages.part;
  const bool kindle = target == ExportTarget::Kindle;
  const std::string slug = slug_of(doc.id);
  const std::string_view image_path = image_path_of(doc);
  if (!image_path.empty() && part.title_over_image) {
    const std::string colour = theme_config::normalize_hex_color(part.text_color);
    const std::string heading = part_title_heading(doc.title, part.title_scale, style.header_font_size, colour);
    const auto [position, offset] = part_title_position(style);
    // On Kindle this may be the name of a faded copy. Elsewhere it is the plain picture, and the
    // opacity attribute below does the fading.
    const std::string file = image_ref_name(section_image_file_name(doc, part.image_opacity, kindle));
    if (kindle) {
      // Kindle gets the picture as the section's background. The top padding and the minimum
      // height add up to 36em: an offset of 10 gives 10em of padding and a min-height of 26em. The
      // cast makes the subtraction signed.
      return write_xhtml_page_head(doc.title, "html, body { margin: 0; padding: 0; height: 100%; }") +
             "<section epub:type=\"part\" role=\"doc-part\" class=\"sp-part-page sp-part-art\" id=\"section-" + slug +
             "\" style=\"background-image:url(../Images/" + file +
             ");background-size:cover;background-position:center;background-repeat:no-repeat;height:100%;min-height:" +
             std::to_string(36 - static_cast<int64_t>(offset)) + "em;padding-top:" + std::to_string(offset) +
             "em;text-align:" + title_align_css(style) + ";\">\n  <div style=\"padding:0 1.5em;\">" + heading +
             "</div>\n</section>" + std::string(kPageEnd);
    }
    // The SVG fills the page behind an absolutely placed title. Unlike the full-page pictures it
    // uses "slice", which covers the whole area and crops what overhangs.
    const auto [w, h] = page_view_box(style.print_specs.page_size);
    const std::string opacity =
        part.image_opacity < 100 ? " opacity=\"" + two_decimals(part.image_opacity) + "\"" : std::string();
    return write_xhtml_page_head(doc.title,
                                 "html, body { margin: 0; padding: 0; width: 100%; height: 100%; } svg { display: "
                                 "block; }") +
           "<section epub:type=\"part\" role=\"doc-part\" class=\"sp-part-page sp-part-art\" id=\"section-" + slug +
           "\" style=\"position:relative;width:100%;height:100%;\">\n  <svg xmlns=\"" + std::string(kSvgNs) +
           "\" xmlns:xlink=\"" + std::string(kXlinkNs) +
           "\" version=\"1.1\" width=\"100%\" height=\"100%\" viewBox=\"0 0 " + std::to_string(w) + " " +
           std::to_string(h) + "\" preserveAspectRatio=\"xMidYMid slice\" aria-hidden=\"true\">\n    <image width=\"" +
           std::to_string(w) + "\" height=\"" + std::to_string(h) + "\" xlink:href=\"../Images/" + file +
           "\" preserveAspectRatio=\"xMidYMid slice\"" + opacity + "/>\n  </svg>\n  <div style=\"position:absolute;" +
           position + "left:0;right:0;padding:0 8%;text-align:" + title_align_css(style) + ";\">" + heading +
           "</div>\n</section>" + std::string(kPageEnd);
  }
  if (!image_path.empty()) {
    // Here the picture stands alone, and doc.title appears only in the page's title element, not
    // on the page itself.
    return write_full_page_image_page(doc, style.print_specs.page_size, "part", "sp-part-page",
                                      section_image_file_name(doc, part.image_opacity, kindle),
                                      std::min<uint8_t>(part.image_opacity, 100));
  }
  std::string lead;
  std::string head_style;
  std::string section_style;
  // The top position is tested before the target, so Kindle and other readers share that layout.
  // For other positions Kindle moves the title down with padding in em, while the rest use an
  // overlay on a body of full height.
  if (part.title_position == theme_config::PartTitlePosition::Top) {
    lead = part_page_top_block(doc.title, style);
    head_style = "body { margin: 0; padding: 0; }";
  } else if (kindle) {
    lead = "\n  " + part_title_heading(doc.title, part.title_scale, style.header_font_size, std::nullopt);
    head_style = "body { margin: 0; padding: 0; }";
    section_style = " style=\"padding-top:" + std::to_string(part_title_position(style).second) + "em;\"";
  } else {
    lead = part_title_overlay(doc.title, style);
    head_style = "html, body { margin: 0; padding: 0; height: 100%; }";
  }
  return write_xhtml_page_head(doc.title, head_style) +
         "<section epub:type=\"part\" role=\"doc-part\" class=\"sp-part-page\" id=\"section-" + slug + "\"" +
         section_style + ">" + lead + "\n</section>" + std::string(kPageEnd);
}

CompileDocument copy_compile_document(const CompileDocument& doc) { return doc; }

// Answers without writing the page, so it must mirror the choices in write_section_page: a change
// to which writer a kind gets, or to the ids a writer puts out, has to be repeated here.
bool section_page_has_section_id(const CompileDocument& doc, const ProjectStyleConfig& style) {
  const std::string& kind = doc.doc_type;
  if (kind == "part")
    return image_path_of(doc).empty() || style.special_pages.part.title_over_image;
  if (kind == "index") return true;
  // The section from write_references_section carries no id, but without citations the document is
  // written as a chapter page, which does. The answer depends on the citations installed at the
  // time of the call.
  if (kind == "references") return !typst_markup::epub_tls_citations().has_value();
  static constexpr std::array<std::string_view, 11> kOwnPages = {
      "toc",        "copyright", "title_page", "dedication",   "epigraph",       "preface",
      "foreword",   "also_by",   "glossary",   "about_author", "full_page_image"};
  // A kind missing from this list is taken to be written by write_chapter_page, whose section tag
  // has the id. A new kind with its own writer and no such id must be added to the list.
  return std::find(kOwnPages.begin(), kOwnPages.end(), kind) == kOwnPages.end();
}

// The whole document list is needed only for the table of contents; the other kinds work from doc,
// the style and the metadata.
std::string write_section_page(const CompileDocument& doc, const std::vector<CompileDocument>& docs,
                               const ProjectStyleConfig& style, const shared::CompileMeta& meta,
                               ExportTarget target) {
  const std::string& kind = doc.doc_type;
  const auto& pages = style.special_pages;
  if (kind == "toc") {
    return write_xhtml_page_head(pages.toc.title_text) + write_contents_section(docs, style, doc.book_title) +
           std::string(kPageEnd);
  }
  if (kind == "part") return write_part_page(doc, style, target);
  if (kind == "index") return write_index_page(doc);
  if (kind == "copyright") {
    // Placeholders are filled in the stored content before it is rendered, so the values go
    // through the same rendering as the text around them. The last argument of write_page_body is
    // false, so this page gets no soft hyphens, on Kindle either.
    const std::string content = tiptap::fill_copyright_placeholders(doc.content, style.book_metadata);
    const std::string body = write_page_body(content, style, false, true, false);
    return framed("Copyright", write_copyright_section(style, meta.author, meta.year, body),
                  "html, body { margin: 0; padding: 0; height: 100%; }");
  }
  if (kind == "title_page") {
    // The picture is used only if its path yields a usable file name; otherwise a text title page
    // is written.
    if (!image_path_file_name(image_path_of(doc)).empty())
      return write_full_page_image_page(doc, style.print_specs.page_size, "titlepage", "sp-title-page", std::nullopt,
                                        100);
    // A title on the document itself takes precedence over the book's metadata. The subtitle is
    // then left empty, because the one in the metadata belongs to the other title; the author is
    // kept.
    if (doc.book_title) return write_title_page(*doc.book_title, "", meta.author, style);
    return write_title_page(meta.title, meta.subtitle, meta.author, style);
  }
  if (kind == "dedication") return write_epigraph_or_dedication_page(doc, false, style);
  if (kind == "epigraph") return write_epigraph_or_dedication_page(doc, true, style);
  if (kind == "references") {
    // Rendered citations replace the document's own content. With none installed, that content is
    // written as an ordinary chapter page.
    if (const auto& citations = typst_markup::epub_tls_citations())
      return write_references_page(*citations, target == ExportTarget::Kindle);
    return write_chapter_page(doc, style, target);
  }
  if (kind == "preface" || kind == "foreword") {
    const std::string body = page_body(doc, style, true, false, target);
    return framed(doc.title, write_foreword_section(doc, style, meta.author, body));
  }
  if (kind == "also_by") {
    const std::string body = page_body(doc, style, false, true, target);
    return framed(doc.title, write_also_by_section(doc, style, body));
  }
  if (kind == "glossary") {
    // The glossary parses its content here instead of going through page_body, so the Kindle soft
    // hyphens have to be added separately on the next line.
    std::string body = write_glossary_body(tiptap::parse_doc_json(doc.content).content, style);
    if (target == ExportTarget::Kindle) body = insert_soft_hyphens_html(body);
    return framed(doc.title, write_glossary_section(doc, style, body));
  }
  if (kind == "about_author") {
    const std::string body = page_body(doc, style, false, true, target);
    std::optional<std::string> photo;
    // The photo needs the matching layout, a path and a usable file name. If one is lacking, the
    // optional stays empty and the section is written without a photo.
    if (pages.about_author.layout == theme_config::AboutAuthorLayout::WithPhoto && !meta.author_photo_path.empty()) {
      const std::string file = image_path_file_name(meta.author_photo_path);
      if (!file.empty())
        photo = "<img src=\"../Images/" + image_ref_name(file) + "\" alt=\"" + xml_escape(meta.author) + "\"/>";
    }
    return framed(doc.title, write_about_author_section(doc, style, photo, body));
  }
  if (kind == "full_page_image") return write_full_page_image_document(doc, style);
  // Chapters, scenes and kinds such as "teaser" or "acknowledgments" end here, as does a doc_type
  // that none of the tests above knows.
  return write_chapter_page(doc, style, target);
}

}  // namespace parvel::epub_builder
