/*
 * Writes the EPUB 3 navigation page and the EPUB 2 NCX from one contents tree, so both list the
 * same entries in the same order. Section numbers come from the build's document map, which has to
 * be filled before the landmarks are written. Both writers put in a single entry for the book's
 * first page when the tree yields none.
 */
#include "epub_builder/navigation.hpp"

#include <algorithm>

#include "epub_builder/contents.hpp"
#include "epub_builder/text_helpers.hpp"
#include "tiptap/unicode.hpp"
#include "typst_engine/markup/build_state.hpp"

namespace parvel::epub_builder {

using compile::CompileDocument;
using theme_config::ProjectStyleConfig;

namespace {

constexpr std::string_view kNcxNamespace = "http://www.daisy.org/z3986/2005/ncx/";

// The contents tree of the navigation documents. Headings are taken only
// from pages that write their bodies: elsewhere their ids do not exist.
std::vector<ContentsNode> navigation_tree(const std::vector<CompileDocument>& docs, const ProjectStyleConfig& style) {
  // The style's heading depth still applies; the flag set next narrows it to headings whose
  // anchors are really written, so that no entry links to a missing id.
  ContentsDepth depth = contents_depth_of(style.special_pages.toc.heading_depth);
  depth.written_bodies_only = true;
  // Each entry keeps the document's position in the full list, not its rank among the listed ones,
  // along with a pointer into docs, which must stay unchanged meanwhile.
  std::vector<ListedDocument> listed;
  for (size_t i = 0; i < docs.size(); ++i)
    if (listed_in_nav(docs[i], style.special_pages.foreword.include_in_toc)) listed.emplace_back(i, &docs[i]);
  return build_contents_tree(listed, depth);
}

// The predicates are lambdas without captures, since those convert to a plain function pointer.
std::optional<size_t> first_index(const std::vector<CompileDocument>& docs, bool (*pick)(const CompileDocument&)) {
  for (size_t i = 0; i < docs.size(); ++i)
    if (pick(docs[i])) return i;
  return std::nullopt;
}

// The arguments go into the markup unescaped, so callers must pass text that is already valid
// there; here these are fixed words and section file names.
std::string landmark(std::string_view type, std::string_view href, std::string_view label) {
  return "      <li><a epub:type=\"" + std::string(type) + "\" href=\"" + std::string(href) + "\">" +
         std::string(label) + "</a></li>\n";
}

}  // namespace

uint32_t document_section_number(const std::vector<CompileDocument>& docs, size_t index) {
  // The map wins over the position, because a section's number need not match its place in the
  // list. Without an entry, index 0 becomes section 1.
  if (auto n = typst_markup::epub_tls_has_anchor_a(docs[index].id)) return *n;
  return static_cast<uint32_t>(index + 1);
}

std::string write_nav_document(const std::vector<CompileDocument>& docs, const ProjectStyleConfig& style,
                               bool contents_page, const NavigationBuild& build) {
  // A title of nothing but white space trims to empty and falls back to the default heading.
  std::string heading(tiptap::uni::trim(style.special_pages.toc.title_text));
  if (heading.empty()) heading = "Contents";

  const std::vector<ContentsNode> tree = navigation_tree(docs, style);
  std::string entries = write_nav_items(tree, "      ");
  // An empty list is not allowed: a book that lists nothing gets one entry
  // for its first page.
  if (entries.empty())
    entries = "      <li><a href=\"" + xml_escape(build.first_page) + "\">" + xml_escape(build.title) + "</a></li>\n";

  // Landmarks search all documents, not the tree, so a cover or chapter left out of the contents
  // still gets its landmark. A title page without a picture does not count as a cover.
  std::string landmarks;
  if (auto i = first_index(docs, [](const CompileDocument& d) {
        return d.doc_type == "title_page" && d.title_image_path && !d.title_image_path->empty();
      }))
    landmarks += landmark("cover", section_file_name(document_section_number(docs, *i)), "Cover");
  // A contents document placed in the book takes precedence over the generated page, so at most
  // one toc landmark is written.
  if (auto i = first_index(docs, [](const CompileDocument& d) { return d.doc_type == "toc"; }))
    landmarks += landmark("toc", section_file_name(document_section_number(docs, *i)), "Table of Contents");
  else if (contents_page)
    landmarks += landmark("toc", "contents.xhtml", "Table of Contents");
  if (auto i = first_index(docs, [](const CompileDocument& d) { return d.starts_chapter; }))
    landmarks += landmark("bodymatter", section_file_name(document_section_number(docs, *i)), "Start of Content");

  std::string out = write_xhtml_page_head("Table of Contents");
  out += "<nav epub:type=\"toc\" id=\"toc\" role=\"doc-toc\">\n  <h1>" + xml_escape(heading) +
         "</h1>\n  <ol class=\"toc-list\">\n" + entries + "  </ol>\n</nav>\n";
  // A landmarks list must not be empty either; without entries it is left out.
  if (!landmarks.empty()) {
    out += "<nav epub:type=\"landmarks\" id=\"landmarks\" hidden=\"hidden\" style=\"display:none\">\n"
           "  <h1>Guide</h1>\n  <ol>\n" +
           landmarks + "  </ol>\n</nav>\n";
  }
  out += "</body>\n</html>";
  return out;
}

std::string write_ncx_document(std::string_view title, std::string_view identifier,
                               const std::vector<CompileDocument>& docs, const ProjectStyleConfig& style,
                               const NavigationBuild& build) {
  const std::vector<ContentsNode> tree = navigation_tree(docs, style);
  // At least one level is declared, which fits the single fallback point below.
  const size_t depth = std::max<size_t>(contents_depth(tree), 1);
  uint32_t play_order = 0;
  std::string points = write_ncx_nav_points(tree, play_order, "    ");
  if (points.empty()) {
    // The NCX lies outside the Text folder, hence the prefix that the navigation page's own links
    // do without.
    points = "    <navPoint id=\"nav-book\" playOrder=\"1\">\n      <navLabel><text>" + xml_escape(build.title) +
             "</text></navLabel>\n      <content src=\"Text/" + xml_escape(build.first_page) + "\"/>\n    </navPoint>\n";
  }
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ncx xmlns=\"";
  out += kNcxNamespace;
  out += "\" version=\"2005-1\">\n  <head>\n    <meta name=\"dtb:uid\" content=\"" + xml_escape(identifier) +
         "\"/>\n    <meta name=\"dtb:depth\" content=\"" + std::to_string(depth) +
         "\"/>\n  </head>\n  <docTitle><text>" + xml_escape(title) + "</text></docTitle>\n  <navMap>\n" + points +
         "  </navMap>\n</ncx>";
  return out;
}

}  // namespace parvel::epub_builder
