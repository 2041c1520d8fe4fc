/*
 * Writes the sections of front matter, back matter and other special pages as XHTML. A document's
 * flags and the words of its title choose the epub:type, which in turn chooses the role. The
 * section writers then set a finished body into a styled frame. Bodies arrive as markup and go in
 * unchanged, while titles and names are plain text and are escaped here. Writing a body also
 * gathers state on the side, such as footnotes and heading labels, so it has to come before the
 * step that collects them.
 */
#include "epub_builder/special_sections.hpp"

#include "tiptap/copyright_placeholders.hpp"

#include <array>
#include <utility>

#include "epub_builder/body.hpp"
#include "epub_builder/inline_styles.hpp"
#include "epub_builder/notes.hpp"
#include "epub_builder/page_passes.hpp"
#include "epub_builder/soft_hyphens.hpp"
#include "epub_builder/text_helpers.hpp"
#include "platform/unicode.hpp"
#include "rtl/stylesheet.hpp"
#include "tiptap/unicode.hpp"
#include "typst_engine/markup/build_state.hpp"
#include "typst_engine/markup/text_helpers.hpp"

namespace parvel::epub_builder {

using compile::CompileDocument;
using theme_config::ProjectStyleConfig;

namespace {

using KeywordRow = std::pair<std::string_view, std::string_view>;

// Keywords are lower case because they are looked for in a lower-cased title. The singular
// "acknowledgment" finds both forms, and the type written is the plural.
constexpr std::array<KeywordRow, 7> kFrontKeywords = {{
    {"prologue", "prologue"},
    {"dedication", "dedication"},
    {"epigraph", "epigraph"},
    {"foreword", "foreword"},
    {"preface", "preface"},
    {"introduction", "introduction"},
    {"acknowledgment", "acknowledgments"},
}};

// Searched from the top, so a new row placed higher takes the titles that a lower row matches too.
// "About the Author" gives "other-credits".
constexpr std::array<KeywordRow, 7> kBackKeywords = {{
    {"epilogue", "epilogue"},
    {"afterword", "afterword"},
    {"author", "other-credits"},
    {"acknowledgment", "acknowledgments"},
    {"bibliography", "bibliography"},
    {"index", "index"},
    {"glossary", "glossary"},
}};

// Keyed by the epub:type that the tables above give, not by title words, so the spelling here has
// to equal theirs, as with the plural "acknowledgments".
constexpr std::array<KeywordRow, 7> kRoles = {{
    {"preface", "doc-preface"},
    {"prologue", "doc-prologue"},
    {"epilogue", "doc-epilogue"},
    {"foreword", "doc-foreword"},
    {"dedication", "doc-dedication"},
    {"introduction", "doc-introduction"},
    {"acknowledgments", "doc-acknowledgments"},
}};

// The order of the rows decides, not the order of words in the title: "Introduction and Preface"
// gives "preface", since that row comes first. A keyword also matches inside a longer word. With
// no match the result is the fallback, never an empty string.
template <size_t N>
std::string first_keyword(std::string_view title, const std::array<KeywordRow, N>& rows, std::string_view none) {
  const std::string lower = platform::to_lower_full(title);
  for (const auto& [keyword, type] : rows)
    if (lower.find(keyword) != std::string::npos) return std::string(type);
  return std::string(none);
}

// Alignments other than left and right come out as centered.
std::string_view alignment_text(theme_config::ElemAlignment a) {
  switch (a) {
    case theme_config::ElemAlignment::Left:
      return "left";
    case theme_config::ElemAlignment::Right:
      return "right";
    default:
      return "center";
  }
}

// Text without the searched part stays as it is, and later occurrences are left alone.
void replace_first(std::string& text, std::string_view from, std::string_view to) {
  if (size_t at = text.find(from); at != std::string::npos) text.replace(at, from.size(), to);
}

}  // namespace

std::string front_matter_epub_type(std::string_view title) {
  return first_keyword(title, kFrontKeywords, "frontmatter");
}

std::string back_matter_epub_type(std::string_view title) {
  return first_keyword(title, kBackKeywords, "backmatter");
}

// Compares the whole type, unlike the title search. The plain "chapter" has no row and gets its
// role from the fallback.
std::string epub_type_role(std::string_view epub_type) {
  for (const auto& [type, role] : kRoles)
    if (type == epub_type) return std::string(role);
  return "doc-chapter";
}

// Returns the opening tag alone; the caller has to add the closing one. The suffix is appended
// directly to the class name and is not escaped, so it must start with a space, as in "
// sp-foreword". If both flags are set, front matter wins for the type and the class alike.
std::string open_special_section(const CompileDocument& doc, std::string_view class_suffix) {
  std::string kind = doc.is_front_matter  ? front_matter_epub_type(doc.title)
                     : doc.is_back_matter ? back_matter_epub_type(doc.title)
                                          : std::string("chapter");
  const char* cls = doc.is_front_matter ? "frontmatter" : doc.is_back_matter ? "backmatter" : "chapter";
  std::string out = "<section epub:type=\"" + kind + "\" role=\"" + epub_type_role(kind) + "\" class=\"" + cls;
  out += class_suffix;
  out += "\" id=\"";
  typst_markup::push_slug_chars(doc.id, out);
  out += "\">";
  return out;
}

std::string write_page_body(std::string_view content, const ProjectStyleConfig& style, bool first_paragraph,
                            bool nested, bool soft_hyphens) {
  std::string body =
      rewrite_image_refs_to_epub(write_document_body(tiptap::parse_doc_json(content), style, first_paragraph, nested));
  // Runs last, on finished markup: the pass skips tags, so the rewritten picture references in
  // attributes are not broken up.
  if (soft_hyphens) body = insert_soft_hyphens_html(body);
  return body;
}

std::string write_epigraph_or_dedication_section(const ProjectStyleConfig& style, bool epigraph,
                                                 std::string_view body) {
  const auto& pages = style.special_pages;
  std::string text(body);
  // The rule is put in by matching the exact opening tag of the attribution. A body without that
  // tag gets no rule, and with several attributions only the first has one.
  if (epigraph && pages.epigraph.show_rule_above_attribution)
    replace_first(text, "<p class=\"se-attribution\">", "<hr class=\"se-attribution-rule\"/>\n<p class=\"se-attribution\">");
  const char* type = epigraph ? "epigraph" : "dedication";
  const char* role = epigraph ? "doc-epigraph" : "doc-dedication";
  const char* suffix = epigraph ? " sp-epigraph" : "";
  // The attributes are joined on right after the class, so the style text has to bring its own
  // leading space or be empty.
  const std::string attrs =
      element_inline_style(epigraph ? pages.epigraph.body_style : pages.dedication.body_style, style);
  return std::string("<section epub:type=\"") + type + "\" role=\"" + role + "\" class=\"sp-centered" + suffix +
         "\"" + attrs + ">" + text + "</section>";
}

std::string write_epigraph_or_dedication_page(const CompileDocument& doc, bool epigraph,
                                              const ProjectStyleConfig& style) {
  std::string page = write_xhtml_page_head(doc.title, "html, body { margin: 0; padding: 0; height: 100%; }");
  // The title goes into the page head only, not into the section. The body is written as nested,
  // not as a first paragraph, and without soft hyphens.
  page += write_epigraph_or_dedication_section(style, epigraph, write_page_body(doc.content, style, false, true, false));
  // Has to follow the body, whose writing gathers the notes. They are written outside the section,
  // and their pictures need the same rewriting because they did not pass through write_page_body.
  page += rewrite_image_refs_to_epub(drain_footnote_asides());
  page += "\n</body>\n</html>";
  return page;
}

std::string write_foreword_section(const CompileDocument& doc, const ProjectStyleConfig& style,
                                   std::string_view author, std::string_view body) {
  const theme_config::ForewordConfig& f = style.special_pages.foreword;
  std::string out = open_special_section(doc, " sp-foreword");
  out += "\n  <h1" + title_inline_style(f.title_style, style) + ">" + xml_escape(doc.title) + "</h1>";
  // A byline name set in the style goes before the book's author. If both are empty there is no
  // line, even with the setting on.
  const std::string_view name = f.byline_name.empty() ? author : std::string_view(f.byline_name);
  if (!name.empty() && f.show_author_line) {
    out += "\n  <p class=\"se-byline\" style=\"text-align:";
    // The byline follows the alignment of the title, so the two stay in line when the title style
    // changes.
    out += alignment_text(f.title_style.alignment);
    out += ";font-style:italic;font-size:0.9em;\">by " + xml_escape(name) + "</p>";
  }
  out += "\n  <div" + element_inline_style(f.body_style, style) + ">";
  out += body;
  out += "</div>\n</section>";
  return out;
}

// A paragraph that starts with a bold run becomes an entry, with the run as its term and the rest
// as its meaning. Anything else is written as an ordinary block between lists. The entries keep
// the order of the document; nothing is sorted here.
std::string write_glossary_body(const std::vector<tiptap::TiptapNode>& nodes, const ProjectStyleConfig& style) {
  std::string out;
  bool list_open = false;
  std::optional<std::string> previous_letter;
  bool first = false;
  auto block = [&](const tiptap::TiptapNode& node) {
    auto [frag, dir] = write_block_with_direction(node, style, first, true);
    return rtl::add_dir_to_first_tag(frag, dir);
  };
  auto close_list = [&] {
    if (list_open) out += "\n</dl>";
    list_open = false;
  };
  for (size_t i = 0; i < nodes.size(); ++i) {
    const tiptap::TiptapNode& node = nodes[i];
    // Headings between the entries get their ids, as in any other body.
    typst_markup::epub_tls_set_heading_label(node, i);
    std::optional<std::pair<std::vector<tiptap::TiptapNode>, std::vector<tiptap::TiptapNode>>> run;
    if (node.type == "paragraph") run = tiptap::leading_bold_run(node.content);
    if (!run) {
      // A block cannot stand inside a dl, so the list ends here and the next entry opens a new
      // one. The letter is remembered: "Alpha", a note, then "Arc" gives two lists under one "A".
      close_list();
      out += block(node);
      continue;
    }
    const auto& [terms, definition] = *run;
    if (style.special_pages.glossary.alphabetical_headers) {
      std::string joined;
      for (const tiptap::TiptapNode& t : terms) joined += t.text.value_or("");
      // Leading spaces do not count as the letter. A term with no text gets no header and joins
      // the list that is open.
      const std::string_view rest = tiptap::uni::trim_start(joined);
      if (!rest.empty()) {
        size_t at = 0;
        const std::string upper = tiptap::uni::upper_case_of(tiptap::uni::next_cp(rest, at));
        // An upper case form can be longer than one character, as "SS" for "ß", so it is cut back
        // to its first code point.
        at = 0;
        tiptap::uni::next_cp(upper, at);
        const std::string letter = upper.substr(0, at);
        // The first entry gets its header because an empty optional differs from any string. Only
        // a change from the entry before is seen, so terms under A, B and A again give the "A"
        // header twice.
        if (letter != previous_letter) {
          close_list();
          out += "\n<div class=\"sp-glossary-alpha\">" + xml_escape(letter) + "</div>";
          previous_letter = letter;
        }
      }
    }
    if (!list_open) out += "\n<dl>";
    list_open = true;
    std::string term;
    for (const tiptap::TiptapNode& t : terms) {
      if (t.type == "text") {
        // Bold served to mark the term and is dropped, while other marks stay. The text is escaped
        // before the marks are applied, since escaping afterwards would destroy their tags.
        std::vector<tiptap::TiptapMark> marks;
        for (const tiptap::TiptapMark& m : t.marks)
          if (m.type != "bold") marks.push_back(m);
        term += apply_marks_xhtml(xml_escape(t.text.value_or("")), marks);
      } else {
        term += block(t);
      }
    }
    std::string meaning;
    for (const tiptap::TiptapNode& d : definition) meaning += block(d);
    out += "\n<dt>" + term + "</dt><dd>" + meaning + "</dd>";
  }
  close_list();
  // The returned label is not used; taking it keeps one set in the loop from staying behind for
  // the next body.
  typst_markup::epub_tls_take_heading_label();
  return out;
}

namespace {

// A special page of a styled title over a styled block holding its body.
std::string titled_body_section(const CompileDocument& doc, const ProjectStyleConfig& style,
                                std::string_view class_suffix, const theme_config::ElementStyle& title_style,
                                const theme_config::ElementStyle& body_style, std::string_view body) {
  // Closed by the last line of the text below, after the div that carries the body style.
  std::string out = open_special_section(doc, class_suffix);
  out += "\n  <h1" + title_inline_style(title_style, style) + ">" + xml_escape(doc.title) + "</h1>\n";
  out += "<div" + element_inline_style(body_style, style) + ">";
  out += body;
  out += "</div>\n</section>";
  return out;
}

}  // namespace

std::string write_glossary_section(const CompileDocument& doc, const ProjectStyleConfig& style,
                                   std::string_view body) {
  const theme_config::GlossaryConfig& g = style.special_pages.glossary;
  return titled_body_section(doc, style, " sp-glossary", g.title_style, g.body_style, body);
}

std::string write_copyright_section(const ProjectStyleConfig& style, std::string_view author, std::string_view year,
                                    std::string_view body) {
  const theme_config::CopyrightConfig& c = style.special_pages.copyright;
  std::string notice;
  // The generated notice lines come before the body the author wrote. They are plain text and are
  // escaped one by one, while the body is added as it is.
  for (const auto& line : tiptap::copyright_notice(c, year, author)) notice += "<p>" + xml_escape(line) + "</p>";
  // A copy, so that the size can be set to 1 without touching the project's style. The multiplier
  // chosen in the settings therefore has no effect on this section's inline style.
  theme_config::ElementStyle body_style = c.body_style;
  body_style.font_size_multiplier = 1.0f;
  return "<section epub:type=\"copyright-page\" role=\"doc-credit\" class=\"sp-copyright\"" +
         element_inline_style(body_style, style) + ">" + notice + std::string(body) + "</section>";
}

std::string write_about_author_section(const CompileDocument& doc, const ProjectStyleConfig& style,
                                       const std::optional<std::string>& photo, std::string_view body) {
  const theme_config::AboutAuthorConfig& a = style.special_pages.about_author;
  std::string out = open_special_section(doc, " sp-about-author");
  out += "\n  <h1" + title_inline_style(a.title_style, style) + ">" + xml_escape(doc.title) + "</h1>\n";
  const std::string attrs = element_inline_style(a.body_style, style);
  // The photo is ready markup. It is used only if the layout asks for it, and that layout without
  // a photo falls back to the plain form.
  if (photo && a.layout == theme_config::AboutAuthorLayout::WithPhoto) {
    // The body style goes on the inner div, so it applies to the text and not to the photo beside
    // it.
    out += "<div class=\"sp-about-author-with-photo\">" + *photo + "<div class=\"sp-about-body\"" + attrs + ">";
    out += body;
    out += "</div></div>";
  } else {
    out += "<div" + attrs + ">";
    out += body;
    out += "</div>";
  }
  out += "\n</section>";
  return out;
}

std::string write_also_by_section(const CompileDocument& doc, const ProjectStyleConfig& style,
                                  std::string_view body) {
  const theme_config::AlsoByConfig& a = style.special_pages.also_by;
  return titled_body_section(doc, style, " sp-also-by", a.title_style, a.body_style, body);
}

}  // namespace parvel::epub_builder
