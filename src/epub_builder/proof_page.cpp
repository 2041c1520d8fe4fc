/*
 * Builds one section of a book as a self-contained HTML page for on-screen proofing, with pictures
 * and fonts embedded as data URLs where their files can be found. A call first resets the thread's
 * build state (citations, notes, link maps, language, direction, digits), then picks a stylesheet
 * that depends on that state, then branches on the document's kind to a page writer, with the
 * chapter page as the fallback. Writers read the thread state instead of taking it as arguments,
 * so the setup has to run before them. An optional cache keeps citations and finished sheets
 * between pages of the same book. The preview entry point wraps the proof page, adding heading
 * hyphenation and the right-to-left marking.
 */
#include "epub_builder/proof_page.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <initializer_list>
#include <set>

#include "book_index/collector.hpp"
#include "book_index/writers.hpp"
#include "compile/book_citations.hpp"
#include "epub_builder/body.hpp"
#include "epub_builder/chapter_heading.hpp"
#include "epub_builder/contents.hpp"
#include "epub_builder/css_values.hpp"
#include "epub_builder/images.hpp"
#include "epub_builder/inline_styles.hpp"
#include "epub_builder/notes.hpp"
#include "epub_builder/page_passes.hpp"
#include "epub_builder/pages.hpp"
#include "epub_builder/special_sections.hpp"
#include "epub_builder/stylesheet.hpp"
#include "epub_builder/text_helpers.hpp"
#include "fonts/builtin.hpp"
#include "fonts/font_cache.hpp"
#include "fonts/style_fonts.hpp"
#include "platform/file_io.hpp"
#include "rtl/direction.hpp"
#include "rtl/stylesheet.hpp"
#include "theme_config/colors.hpp"
#include "tiptap/copyright_placeholders.hpp"
#include "tiptap/model.hpp"
#include "tiptap/unicode.hpp"
#include "typst_engine/markup/build_state.hpp"

namespace parvel::epub_builder {

namespace fs = std::filesystem;
namespace tm = typst_markup;
using compile::CompileDocument;
using compile::CompileItemKind;
using theme_config::ProjectStyleConfig;

namespace {

// Leaves the style element open: whoever uses it appends the sheet and further rules, then closes
// style and head.
constexpr std::string_view kHead = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"UTF-8\">\n<style>";
constexpr std::string_view kPlaceholderStyle = " style=\"font-style:italic;opacity:0.6;\"";

// ---- page frames ----

// The pieces joined into one text of the right size at once (a page holds
// the whole sheet with its inlined fonts, megabytes long).
std::string assemble(std::initializer_list<std::string_view> pieces) {
  // The pieces are views and may point at temporaries of the call; those live until the full
  // expression ends, and the result is an owned copy.
  size_t size = 0;
  for (auto p : pieces) size += p.size();
  std::string out;
  out.reserve(size);
  for (auto p : pieces) out.append(p);
  return out;
}

std::string plain_frame(const std::string& sheet, std::string_view body) {
  return assemble({kHead, sheet, "\n</style></head>\n<body>", body, "</body></html>"});
}
// The extra rule follows the sheet so that it wins over equally specific html and body rules
// there. The definite height gives percentage heights inside the body something to resolve
// against.
std::string full_height_frame(const std::string& sheet, std::string_view body) {
  return assemble({kHead, sheet, "\nhtml, body { padding: 0; height: 100%; }\n</style></head>\n<body>", body,
                   "</body></html>"});
}
// Uses min-height where the overlay frame uses height, so a long part title can make the page grow
// instead of being cut off.
std::string part_section_frame(const std::string& sheet, std::string_view body) {
  return assemble({kHead, sheet,
                   "\nhtml, body { padding: 0; min-height: 100%; }\n</style></head>\n<body><section "
                   "class=\"sp-part-page\">",
                   body, "</section></body></html>"});
}
// The body is positioned and exactly one viewport high, so absolutely positioned title blocks are
// placed against the page; overflow is hidden to keep it to one screen.
std::string part_overlay_frame(const std::string& sheet, std::string_view body) {
  return assemble({kHead, sheet,
                   "\nhtml, body { margin: 0; padding: 0; width: 100%; height: 100%; overflow: hidden; }\nbody { "
                   "position: relative; }\n</style></head>\n<body><section class=\"sp-part-page\">",
                   body, "</section></body></html>"});
}

// ---- the sheet ----

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // An empty search text matches at every position, so with a non-empty replacement the loop would
  // keep growing the text and never end.
  if (from.empty()) return;
  size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    // Continue after the inserted text, so a replacement that contains the search text is not
    // replaced again.
    at += to.size();
  }
}

void apply_sources(std::string& sheet, const std::vector<fonts::FontCssSource>& sources) {
  for (const auto& s : sources) replace_all(sheet, s.file_url, s.data_url);
}

// The sheet with the font files it names turned into data URLs.
std::string inline_fonts(std::string sheet, const ProofPageInput& in) {
  const ProjectStyleConfig& style = *in.style;
  // Without a font cache the sheet goes out with its font addresses unchanged.
  if (!in.fonts) return sheet;
  fonts::SharedFontCache& cache = *in.fonts;
  const std::string body_stem(fonts::body_font_stem(style.body_font));
  // Holds the stems already handled, starting with the body font, so that an element using the
  // same family does not trigger a second cache lookup and another scan of a large sheet.
  std::set<std::string> done{body_stem};
  apply_sources(sheet, cache.body_css(body_stem));
  // The heading font is applied even when its stem equals the body's, because it comes from
  // heading_css, a separate list of sources from body_css.
  if (auto header = theme_config::header_font_body(style.header_font)) {
    const std::string stem(fonts::body_font_stem(*header));
    done.insert(stem);
    apply_sources(sheet, cache.heading_css(stem));
  }
  const auto& el = style.advanced_elements;
  const std::string* families[] = {&el.subheading.font_family, &el.blockquote.font_family,
                                   &el.attribution.font_family, &el.verse.font_family,
                                   &el.written_note.font_family, &el.conversation.font_family,
                                   &el.inset_block.font_family};
  for (const std::string* family : families) {
    // An empty name and these three generic names are not looked up as font stems.
    if (family->empty() || *family == "body" || *family == "sans" || *family == "display") continue;
    // insert reports false for a stem already in the set, so two elements sharing a family cost
    // one lookup.
    if (!done.insert(*family).second) continue;
    // A stem known as a built-in body font takes the body sources; other names are tried as
    // heading fonts.
    if (auto builtin = fonts::body_font_from_stem(*family)) {
      const std::string stem(fonts::body_font_stem(*builtin));
      apply_sources(sheet, cache.body_css(stem));
    } else {
      apply_sources(sheet, cache.heading_css(*family));
    }
  }
  // Custom fonts are read from a directory, so without one their addresses stay in the sheet as
  // written.
  if (in.custom_fonts_dir) {
    const fs::path dir(*in.custom_fonts_dir);
    std::optional<std::string> body, heading;
    if (style.custom_body_font) body = style.custom_body_font->stem;
    if (style.custom_header_font) heading = style.custom_header_font->stem;
    apply_sources(sheet, cache.custom_font_files(body, heading, dir));
    for (const auto* spec : fonts::collect_element_custom_fonts(style)) {
      // Fonts used by single elements are skipped when the body or heading call just above has
      // already covered the same stem.
      if ((body && spec->stem == *body) || (heading && spec->stem == *heading)) continue;
      apply_sources(sheet, cache.custom_font_files(spec->stem, std::nullopt, dir));
    }
  }
  return sheet;
}

// Reads the thread's layout direction, so the result is right only after set_up_build has set it
// for this page.
std::string proof_sheet(const ProofPageInput& in) {
  const ProjectStyleConfig& style = *in.style;
  // The base is kept apart from the inlined sheet because the right-to-left rules are derived from
  // it, without the embedded font data.
  const std::string base = epub_stylesheet(style) + fonts::epub_drop_cap_css(style);
  std::string sheet = inline_fonts(base, in);
  if (rtl::rtl_layout_cell()) {
    sheet = rtl::amiri_regular_font_face_css("/fonts/") + rtl::insert_rtl_fallback_font(sheet) +
            rtl::rtl_stylesheet_rules(base);
  }
  // Appended in both directions, outside the right-to-left branch.
  sheet += rtl::rtl_ordered_list_css();
  return sheet;
}

// ---- pieces of the pages ----

// The document's stored content as proof body markup, pictures inlined.
std::string proof_body(std::string_view content, const ProjectStyleConfig& style, bool first_paragraph, bool nested,
                       const fs::path& body_images) {
  // Pictures are inlined last because the pass works on finished markup, replacing references the
  // body writer has put there.
  const tiptap::TiptapDoc doc = tiptap::parse_doc_json(content);
  return inline_preview_images(write_document_body(doc, style, first_paragraph, nested), body_images);
}

std::string trimmed(std::string_view s) { return std::string(tiptap::uni::trim(s)); }

std::string references_title(const ProjectStyleConfig& style) {
  // A title of only spaces counts as unset and falls through to the citation style's default; a
  // real one is returned trimmed, so " Sources " becomes "Sources".
  std::string title = trimmed(style.citations.bibliography_title);
  if (!title.empty()) return title;
  switch (style.citations.style) {
    case theme_config::CitationStyleId::Mla:
      return "Works Cited";
    case theme_config::CitationStyleId::ChicagoNotes:
    case theme_config::CitationStyleId::ChicagoAuthorDate:
    case theme_config::CitationStyleId::Harvard:
    case theme_config::CitationStyleId::Custom:
      return "Bibliography";
    default:
      return "References";
  }
}

// Uses no book stylesheet, only its own few rules. A missing path, an empty path and a picture
// that cannot be loaded all end in the same prompt to choose an image.
std::string full_page_image(const CompileDocument& doc, const fs::path& images) {
  if (doc.title_image_path && !doc.title_image_path->empty()) {
    if (auto data = image_data_url_parts(images, *doc.title_image_path)) {
      return std::string(kHead) +
             "\nhtml, body { margin: 0; padding: 0; width: 100%; height: 100%; overflow: hidden; }\nbody { display: "
             "flex; align-items: center; justify-content: center; }\nimg { max-width: 100%; max-height: 100%; "
             "object-fit: contain; display: block; }\n</style></head>\n<body><img src=\"data:" +
             data->media_type + ";base64," + data->base64 + "\" alt=\"" + tm::xml_escape(doc.title) +
             "\"/></body></html>";
    }
  }
  return std::string(kHead) +
         "\nhtml, body { margin: 0; height: 100%; }\nbody { display: flex; align-items: center; justify-content: "
         "center; font: 1em sans-serif; color: #888; }\n</style></head>\n<body><p>Choose an image for this "
         "page.</p></body></html>";
}

std::string part_page(const CompileDocument& doc, const ProjectStyleConfig& style, const std::string& sheet,
                      const fs::path& images) {
  const auto& part = style.special_pages.part;
  // A loadable picture decides the form of the page; otherwise control drops to the two text forms
  // below, chosen by the title position.
  if (doc.title_image_path && !doc.title_image_path->empty()) {
    if (auto data = image_data_url_parts(images, *doc.title_image_path)) {
      std::string opacity;
      // At 100 percent no opacity rule is written. The division uses 100.0f to stay in floating
      // point: 45 gives 0.45, where whole-number division would give 0.
      if (part.image_opacity < 100) opacity = "opacity: " + css_number(part.image_opacity / 100.0f, 2) + ";";
      std::string overlay;
      if (part.title_over_image) {
        // The position text is pasted directly before "left:0", so it must end with its own
        // semicolon.
        const auto position = part_title_position(style).first;
        std::optional<std::string> colour = theme_config::normalize_hex_color(part.text_color);
        overlay = "<div style=\"position:absolute;" + position + "left:0;right:0;padding:0 8%;text-align:" +
                  css_keyword_or(style.chapter_header.title_align, "center") + ";\">" +
                  part_title_heading(doc.title, part.title_scale, style.header_font_size, colour) + "</div>";
      }
      return std::string(kHead) + sheet +
             "\nhtml, body { margin: 0; padding: 0; width: 100%; height: 100%; overflow: hidden; }\nbody { position: "
             "relative; }\nimg { width: 100%; height: 100%; object-fit: contain; display: block; " +
             opacity + " }\n</style></head>\n<body><img src=\"data:" + data->media_type + ";base64," + data->base64 +
             "\" alt=\"Part divider\"/>" + overlay + "</body></html>";
    }
  }
  if (part.title_position == theme_config::PartTitlePosition::Top)
    return part_section_frame(sheet, part_page_top_block(doc.title, style));
  return part_overlay_frame(sheet, part_title_overlay(doc.title, style));
}

// Takes the style by value, so the alignment is changed in a copy and the project's style stays as
// it was. Right alignment survives; left and the rest become centred.
theme_config::ElementStyle centred_unless_right(theme_config::ElementStyle e) {
  if (e.alignment != theme_config::ElemAlignment::Right) e.alignment = theme_config::ElemAlignment::Center;
  return e;
}

// With a loadable picture the page is that picture alone. Otherwise the text comes from the book's
// metadata, not from the section's own title or content.
std::string title_page(const CompileDocument& doc, const ProofPageInput& in, const std::string& sheet,
                       const fs::path& images) {
  const ProjectStyleConfig& style = *in.style;
  if (doc.title_image_path && !doc.title_image_path->empty()) {
    if (auto data = image_data_url_parts(images, *doc.title_image_path)) {
      return std::string(kHead) +
             "\nhtml, body { margin: 0; padding: 0; width: 100%; height: 100%; overflow: hidden; }\nbody { display: "
             "flex; align-items: center; justify-content: center; }\nimg { width: 100%; height: 100%; object-fit: "
             "contain; display: block; }\n</style></head>\n<body><img src=\"data:" +
             data->media_type + ";base64," + data->base64 + "\" alt=\"Cover\"/></body></html>";
    }
  }
  const std::string title = in.meta.title.empty() ? std::string("Untitled") : in.meta.title;
  // The fallback applies only to an empty author. One made of spaces is kept here and then dropped
  // by the trimmed check below, so it prints no author line.
  const std::string author = in.meta.author.empty() ? std::string("Unknown Author") : in.meta.author;
  const std::string& subtitle = in.meta.subtitle;
  const auto& tp = style.special_pages.title_page;
  std::string block;
  const bool has_subtitle = !trimmed(subtitle).empty();
  const bool has_author = !trimmed(author).empty();
  // The wrapper is written only when it will hold a line, so a title on its own leaves no empty
  // styled block.
  if (has_subtitle || has_author) {
    block = "<div" + element_inline_style(centred_unless_right(tp.body_style), style) + ">\n";
    if (has_subtitle) block += "<p>" + tm::xml_escape(subtitle) + "</p>\n";
    if (has_author) block += "<p>" + tm::xml_escape(author) + "</p>\n";
    block += "</div>\n";
  }
  return std::string(kHead) + sheet +
         "\nhtml, body { padding: 0; min-height: 100%; }\n</style></head>\n<body><section class=\"sp-title-page\"><h1" +
         title_inline_style(centred_unless_right(tp.title_style), style) + ">" + tm::xml_escape(title) + "</h1>" +
         block + "</section></body></html>";
}

std::string one_decimal(float v) { return css_number(v, 1); }

// Writes the body first, then chooses a heading form, then possibly changes the body and its tag
// for a background picture, and joins the pieces last. Body pictures and heading pictures come
// from two different directories.
std::string chapter_page(const CompileDocument& doc, const ProjectStyleConfig& style, const std::string& sheet,
                         const fs::path& body_images, const fs::path& images) {
  const auto& header = style.chapter_header;
  const std::string& kind = doc.doc_type;
  const bool first = doc.starts_chapter || doc.kind == CompileItemKind::ChapterOpeningScene;
  const bool nested = doc.kind == CompileItemKind::FrontMatter || doc.kind == CompileItemKind::BackMatter;
  std::string body = write_document_body(tiptap::parse_doc_json(doc.content), style, first, nested);
  // Notes are gathered while the body is written, so they are drained after it. They are appended
  // before the picture pass so that pictures inside notes are inlined too.
  body += drain_footnote_asides();
  body = inline_preview_images(body, body_images);

  const bool plain_back = kind == "teaser" || kind == "book_club" || kind == "acknowledgments";
  const bool has_image = doc.title_image_path.has_value() && !doc.title_image_path->empty();
  std::string body_tag = plain_back ? "<body class=\"sp-plain-backmatter\">" : "<body>";

  bool heading_block = false;
  std::string heading;
  // A chapter start gets the full heading block even with an empty title. Front and back matter
  // showing a heading needs a title for it, and gets no heading otherwise. The remaining documents
  // get a plain h2, except scenes, whose titles are not printed.
  if (doc.starts_chapter) {
    heading_block = true;
  } else if ((doc.is_front_matter || doc.is_back_matter) && doc.show_heading) {
    heading_block = !doc.title.empty();
  } else if (!doc.title.empty() && kind != "scene") {
    heading = "<h2>" + tm::xml_escape(doc.title) + "</h2>";
  }

  if (heading_block) {
    const std::string spacer =
        "<div style=\"height:" + std::to_string(chapter_sink_em(style)) + "em\" aria-hidden=\"true\"></div>";
    // The alternative text carries the title only when the picture stands in for it; beside a
    // visible title it stays empty so that screen readers do not read the title twice.
    const std::string alt = header.hide_title_with_image && has_image ? tm::xml_escape(doc.title) : std::string();
    std::string figure;
    if (doc.title_image_path) {
      // Only the file name of the stored path is used, looked up again under the images directory.
      // A bad name, an unresolved path or a failed read leaves the figure empty, and the heading
      // is then built without a picture.
      const std::string name = image_path_file_name(*doc.title_image_path);
      if (!name.empty()) {
        if (auto path = resolve_chapter_image_path(images, name)) {
          if (auto bytes = platform::read_file(*path); bytes.ok()) {
            // Drops the leading dot, so ".jpg" becomes "jpg"; a file without an extension is
            // labelled as PNG.
            const std::string ext = path->has_extension() ? path->extension().string().substr(1) : std::string("png");
            figure = "<figure class=\"chapter-ornament\" style=\"text-align:center;margin:0 0 " +
                     css_number(header.typography.image_gap_em) + "em\"><img src=\"data:" + image_media_type(ext) +
                     ";base64," + fonts::base64_encode(*bytes) + "\" alt=\"" + alt +
                     "\" style=\"width:" + std::to_string(style.doc_image_size) +
                     "%;max-width:100%;height:auto;\"/></figure>";
          }
        }
      }
    }
    // The title is hidden only when the picture was really loaded. With a missing file the title
    // still shows, so the chapter does not lose its heading altogether.
    const bool title_hidden = has_image && !figure.empty() && header.hide_title_with_image;
    std::string number;
    // A negative number counts as none. The check must come before the cast, which would turn -1
    // into 4294967295.
    if (doc.chapter_number && *doc.chapter_number >= 0)
      number = format_chapter_number(static_cast<uint32_t>(*doc.chapter_number), header.number_format);
    auto [lead, title_line] = chapter_heading_parts(number, doc.title, style);
    // The lead may refer to pictures of its own, which are inlined from the heading images
    // directory.
    lead = inline_preview_images(lead, images);
    const std::string& position = header.chapter_image_position;

    // Tested first, so these kinds get neither number nor picture, whatever image position is set.
    if (plain_back) {
      heading = spacer + title_line;
    } else if (figure.empty()) {
      heading = spacer + lead + title_line;
    } else if (position == "Background Cover") {
      // Takes the data URL back out of the finished figure, so the file is not read and encoded a
      // second time.
      const size_t at = figure.find("src=\"");
      const std::string source = at == std::string::npos ? std::string() : src_value_at(figure, at).value_or("");
      const auto [colour, image_style] = bg_cover_title_colour(style);
      const std::string c = one_decimal(4.0f);
      const std::string d = one_decimal(header.bg_cover_content_gap_pct);
      if (!title_hidden) {
        // The minimum height is padding plus sink, but at least 25: 30 and 10 give 40vh, while 5
        // and 8 give 13 and are raised to 25vh.
        const float a = std::max(header.bg_cover_title_padding_pct + static_cast<float>(header.sink_pct), 25.0f);
        // The bottom padding is 2vh more than the picture's distance from the bottom, so the text
        // ends inside the picture: with a gap of 6 the picture stops 6vh above the edge and the
        // text 8vh above it.
        heading = "<div style=\"position:relative;box-sizing:border-box;min-height:" + one_decimal(a) +
                  "vh;padding-bottom:" + one_decimal(header.bg_cover_content_gap_pct + 2) +
                  "vh;\">\n  <div style=\"position:absolute;top:-" + c + "vh;left:0;right:0;bottom:" + d +
                  "vh;z-index:0;overflow:hidden;\" aria-hidden=\"true\"><img src=\"" + source +
                  "\" style=\"width:100%;height:100%;object-fit:cover;margin:0;" + image_style +
                  "\" alt=\"\"/></div>\n  <div style=\"position:relative;z-index:1;\">\n    <div style=\"height:" +
                  one_decimal(static_cast<float>(header.sink_pct)) +
                  "vh;\" aria-hidden=\"true\"></div>\n    <div style=\"padding:0 5%;text-align:" +
                  css_keyword_or(header.title_align, "center") + ";\">\n      " +
                  chapter_label_and_number_html(style, number, colour) + "<h1 style=\"color:" + colour +
                  ";margin:0;\">" + tm::xml_escape(doc.title) + "</h1>\n    </div>\n  </div>\n</div>";
      } else {
        // Without a visible title the picture stands in normal flow and sets its own height, with
        // the same pull to the top and the gap as its bottom margin.
        heading = "<div style=\"margin:-" + c + "vh 0 " + d + "vh;\"><img src=\"" + source + "\" alt=\"" + alt +
                  "\" style=\"display:block;width:100%;height:auto;margin:0;" + image_style + "\"/></div>";
      }
      body = "<div style=\"padding:0 5%;\">" + body + "</div>";
      // The 4vh of top padding matches the -4vh offset of the picture above, which lets it reach
      // the top edge. Changing one value means changing the other. The side padding for text is
      // put on the body's wrapper so that the picture can run full width.
      body_tag = "<body style=\"height:93.5vh!important;padding-top:4vh!important;\">";
    } else if (title_hidden) {
      // Comes after the background case, which has its own form for a hidden title.
      heading = spacer + figure;
    } else if (position == "Below Title") {
      heading = spacer + lead + title_line + figure;
    } else if (position == "Side-by-Side") {
      heading = spacer + "<div style=\"display:flex;align-items:center;gap:1em;\">" + figure + trimmed(title_line) +
                "</div>";
    } else {
      // Other position values, including unrecognised ones, put the picture between the number and
      // the title.
      heading = spacer + lead + figure + title_line;
    }
  }

  return assemble({"<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"UTF-8\">\n<meta name=\"viewport\" "
                   "content=\"width=device-width, initial-scale=1\">\n<style>\n",
                   sheet, "\n</style>\n</head>\n", body_tag, "\n", heading, "\n", body, "\n</body>\n</html>"});
}

// Step 1: the thread's build state for this page.
void set_up_build(const ProofPageInput& in, const std::vector<CompileDocument>& documents) {
  const CompileDocument& section = *in.section;
  tm::epub_tls_set_heading_base(0);
  // A proof reports nothing: what the last one noted goes.
  tm::typst_tls_clear_warnings();
  std::optional<tm::RenderedCitations> rendered;
  uint64_t offset = 0;
  if (in.cache) {
    ProofPageCache& cache = *in.cache;
    // The first page fills the cache and later ones reuse it. Nothing here compares the documents
    // or the style, so a cache must serve one unchanged book and be replaced when either changes.
    if (!cache.ready) {
      cache.citations = compile::render_book_citations(documents, *in.style, in.citation_sources, in.citations_engine);
      for (const auto& d : documents) {
        // Stores the running total before adding this document's own count. Documents with 2, 0
        // and 3 citations get offsets 0, 2 and 2, and the total ends at 5.
        cache.citations_before.emplace(d.id, cache.all_citations);
        cache.all_citations += compile::citations_before({d}, {});
      }
      // The index is not stored in the cache, so later pages that skip this branch depend on it
      // still being in place.
      book_index::build_book_index(documents);
      cache.ready = true;
    }
    // A copy, because the value is moved into the thread state further down and the cache must
    // keep its own for the next page.
    rendered = cache.citations;
    if (in.all_documents) {
      const auto at = cache.citations_before.find(section.id);
      // A section not found among the documents is numbered as if it followed the whole book. A
      // section proofed alone skips this and starts at 0.
      offset = at == cache.citations_before.end() ? cache.all_citations : at->second;
    }
  } else {
    rendered = compile::render_book_citations(documents, *in.style, in.citation_sources, in.citations_engine);
    if (in.all_documents) offset = compile::citations_before(documents, section.id);
    book_index::build_book_index(documents);
  }
  if (rendered) {
    tm::html_tls_set_citations(std::move(*rendered));
  } else {
    // Without this a page with no citations would still see those of the page before.
    tm::epub_tls_clear_citations();
  }
  tm::epub_tls_set_citation_counter(offset);
  tm::epub_tls_set_link_map({});
  tm::epub_tls_set_anchor_set_a({});
  tm::epub_tls_set_anchor_set_b({});
  start_proof_notes();
  tm::html_tls_set_preview_file();
  tm::epub_tls_set_language(in.meta.language.empty() ? std::string_view("en") : std::string_view(in.meta.language));
  // Looks at the section's own title and content as well as the language, so direction can differ
  // between pages of one book. page_sheet reads the outcome.
  rtl::set_rtl_for_language(in.meta.language, has_rtl_text(section.title, section.content));
  rtl::set_digit_style_for_language(in.style->number_digits, in.meta.language);
}

// The sheet for the thread's direction and digits, kept by the cache (or in
// `own` without one).
const std::string& page_sheet(const ProofPageInput& in, std::string& own) {
  // The still empty string serves as the sheet, which spares building the fonts when only the body
  // matters.
  if (in.body_only) return own;
  // The returned reference points at the caller's string or into the cache, so both must outlive
  // its use.
  if (!in.cache) return own = proof_sheet(in);
  // Direction and digit style are set per page and can change the sheet, so a book mixing
  // directions keeps a separate sheet for each pair it meets.
  const auto key = std::make_pair(rtl::rtl_layout_cell(), rtl::digit_style_cell());
  auto at = in.cache->sheets.find(key);
  if (at == in.cache->sheets.end()) at = in.cache->sheets.emplace(key, proof_sheet(in)).first;
  return at->second;
}

}  // namespace

std::string build_html_proof_page(const ProofPageInput& in) {
  const CompileDocument& doc = *in.section;
  const ProjectStyleConfig& style = *in.style;
  std::vector<CompileDocument> alone;
  // With no book given, the section becomes a one-document book, so citations and index cover it
  // alone. The vector is declared in this scope because documents refers to it until the page is
  // done.
  if (!in.all_documents) alone.push_back(copy_compile_document(doc));
  const std::vector<CompileDocument>& documents = in.all_documents ? *in.all_documents : alone;
  set_up_build(in, documents);

  const fs::path body_images(in.body_images_dir);
  const fs::path images(in.images_dir);
  const std::string& kind = doc.doc_type;
  // Answered before the sheet is requested, since this page does not use it.
  if (kind == "full_page_image") return full_page_image(doc, images);
  std::string own_sheet;
  const std::string& sheet = page_sheet(in, own_sheet);

  if (kind == "toc") {
    if (!in.all_documents) {
      return plain_frame(sheet, "\n<h1>" + tm::xml_escape(style.special_pages.toc.title_text) + "</h1>\n<p" +
                                    std::string(kPlaceholderStyle) +
                                    ">Table of contents is generated automatically on export.</p>\n");
    }
    return plain_frame(sheet, write_contents_section(*in.all_documents, style));
  }
  if (kind == "part") return part_page(doc, style, sheet, images);
  if (kind == "index") {
    // Reads the index that set_up_build prepared; an empty result is replaced by a hint on how to
    // add entries.
    std::string index = book_index::write_index_html_preview_docs(documents, false);
    if (index.empty()) {
      index = "<p" + std::string(kPlaceholderStyle) +
              ">The index lists the entries you mark in the text: select a word and press Add to Index.</p>";
    }
    return std::string(kHead) + sheet + "\n</style></head>\n<body><section class=\"backmatter sp-index\">\n<h1>" +
           tm::xml_escape(doc.title) + "</h1>\n" + index + "</section></body></html>";
  }
  if (kind == "preface" || kind == "foreword") {
    const std::string body = proof_body(doc.content, style, true, false, body_images);
    return plain_frame(sheet, write_foreword_section(doc, style, in.meta.author, body));
  }
  if (kind == "also_by") {
    const std::string body = proof_body(doc.content, style, false, true, body_images);
    return plain_frame(sheet, write_also_by_section(doc, style, body));
  }
  if (kind == "epigraph" || kind == "dedication") {
    const std::string body = proof_body(doc.content, style, false, true, body_images);
    return full_height_frame(sheet, write_epigraph_or_dedication_section(style, kind == "epigraph", body));
  }
  if (kind == "glossary") {
    // The glossary writer takes the parsed top-level nodes instead of a whole document, so this
    // branch cannot go through proof_body and inlines pictures itself.
    const std::string body =
        inline_preview_images(write_glossary_body(tiptap::parse_doc_json(doc.content).content, style), body_images);
    return plain_frame(sheet, write_glossary_section(doc, style, body));
  }
  if (kind == "copyright") {
    // Placeholders are filled in the stored content before it is parsed, so the body writer sees
    // ordinary text.
    const std::string content = tiptap::fill_copyright_placeholders(doc.content, style.book_metadata);
    const std::string body = proof_body(content, style, false, true, body_images);
    return full_height_frame(sheet, write_copyright_section(style, in.meta.author, in.meta.year, body));
  }
  if (kind == "title_page") return title_page(doc, in, sheet, images);
  if (kind == "references") {
    // Uses the citations placed on the thread earlier; when there is no page to show, the
    // placeholder below takes its place.
    if (auto page = epub_tls_citation_page(sheet)) return *page;
    return plain_frame(sheet, "\n<h1>" + tm::xml_escape(references_title(style)) + "</h1>\n<p" +
                                  std::string(kPlaceholderStyle) +
                                  ">The reference list is generated from your cited sources on export.</p>\n");
  }
  if (kind == "about_author") {
    const std::string body = proof_body(doc.content, style, false, true, body_images);
    std::optional<std::string> photo;
    // A photo needs the layout that shows one, a path and a loadable file; if one is missing, the
    // section is written with no photo.
    if (style.special_pages.about_author.layout == theme_config::AboutAuthorLayout::WithPhoto &&
        !in.meta.author_photo_path.empty()) {
      if (auto data = image_data_url_parts(images, in.meta.author_photo_path))
        photo = inline_data_url_img(in.meta.author, *data);
    }
    return plain_frame(sheet, write_about_author_section(doc, style, photo, body));
  }
  return chapter_page(doc, style, sheet, body_images, images);
}

std::string build_preview_html_document(const ProofPageInput& in) {
  std::string page = build_html_proof_page(in);
  const std::string language = in.meta.language.empty() ? std::string("en") : in.meta.language;
  // Works on the finished page and before the direction marking, with the same "en" default that
  // the build state uses.
  page = hyphenate_headings(page, language, *in.style);
  // The page runs right to left when the book's language does, as the
  // e-book's pages do; right-to-left passages in a left-to-right book only
  // set their own blocks' direction.
  if (rtl::rtl_language_cell()) {
    // The cell was set while the page was built, so it can only be read after that call.
    const size_t at = page.find("<html");
    // Skips the five characters of "<html", so the attributes land right after the tag name and
    // ahead of the existing lang.
    if (at != std::string::npos) page.insert(at + 5, " dir=\"rtl\" class=\"se-rtl\"");
  }
  return page;
}

}  // namespace parvel::epub_builder
