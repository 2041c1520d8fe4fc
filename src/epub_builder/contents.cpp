/*
 * Turns the listed documents of a book into a tree of contents entries and writes that tree as
 * navigation list items, NCX points or a contents page. Documents nest by their parent id, and a
 * document's own headings come before its child documents. Links take their section number from
 * the anchor lookups of the build state, falling back to the document's index, so those lookups
 * must be filled before anything is written. Nodes point at the caller's documents, which have to
 * outlive the tree.
 */
#include "epub_builder/contents.hpp"

#include <algorithm>

#include "db/collections_compile.hpp"
#include "epub_builder/chapter_heading.hpp"
#include "epub_builder/inline_styles.hpp"
#include "epub_builder/text_helpers.hpp"
#include "tiptap/model.hpp"
#include "tiptap/unicode.hpp"
#include "typst_engine/markup/build_state.hpp"

namespace parvel::epub_builder {

using compile::CompileDocument;
using theme_config::ProjectStyleConfig;

namespace {

// A link in the contents must have text: a blank title reads as the page's
// own title does ("Untitled").
std::string entry_title(const ContentsNode& node) {
  return page_title_text(node.heading ? std::string_view(node.heading->text) : std::string_view(node.document->title));
}

std::string entry_fragment(const ContentsNode& node) { return node.heading ? "#" + node.heading->id : std::string(); }

std::string entry_href(const ContentsNode& node) { return section_file_name(section_number_of(node)) + entry_fragment(node); }

std::optional<uint32_t> chapter_number_of(const CompileDocument& doc) {
  // A negative number counts as no number, since the cast below would turn it into a huge unsigned
  // one.
  if (!doc.chapter_number || *doc.chapter_number < 0) return std::nullopt;
  return static_cast<uint32_t>(*doc.chapter_number);
}

}  // namespace

// The written_bodies_only field is not set here; the two contents page writers switch it on
// themselves afterwards.
ContentsDepth contents_depth_of(theme_config::TocHeadingDepth depth) {
  switch (depth) {
    case theme_config::TocHeadingDepth::None:
      return {false, 0};
    case theme_config::TocHeadingDepth::Level2:
      return {true, 2};
    case theme_config::TocHeadingDepth::Level3:
      return {true, 3};
  }
  return {false, 0};
}

// Tells whether a page's own content is written, and so whether links to its headings have a
// target. A references page counts as writing its content only while the build state holds no
// citations.
bool page_writes_body(const CompileDocument& doc) {
  const std::string& k = doc.doc_type;
  if (k == "title_page" || k == "part" || k == "toc" || k == "index" || k == "full_page_image") return false;
  if (k == "references") return !typst_markup::epub_tls_citations().has_value();
  return true;
}

ContentsNode build_contents_node(const ListedDocument& listed, const ContentsChildren& children,
                                 const ContentsDepth& depth) {
  const auto& [index, doc] = listed;
  ContentsNode node;
  node.document = doc;
  node.index = index;
  std::vector<ContentsNode> headings;
  if (depth.include_headings && !doc->content.empty() && (!depth.written_bodies_only || page_writes_body(*doc))) {
    for (typst_markup::HeadingEntry& entry : typst_markup::collect_heading_entries(tiptap::parse_doc_json(doc->content))) {
      if (entry.level > depth.deepest) continue;
      ContentsNode h;
      h.document = doc;
      h.index = index;
      // Levels 3 and deeper go under the latest top-level heading, so levels 2, 3, 3, 2 give two
      // entries, the first with two children. A level 3 heading that comes before any other stays
      // at the top, as there is nothing to hold it.
      const bool nests = entry.level >= 3 && !headings.empty();
      h.heading = std::move(entry);
      if (nests)
        headings.back().children.push_back(std::move(h));
      else
        headings.push_back(std::move(h));
    }
  }
  node.children = std::move(headings);
  // Recursion follows parent ids downwards from a root, so children keep the order in which they
  // were listed.
  if (auto it = children.find(doc->id); it != children.end())
    for (const ListedDocument& child : it->second) node.children.push_back(build_contents_node(child, children, depth));
  return node;
}

// Only documents without a parent id become roots, and the rest are reached through their parent.
// A parent therefore has to be in the list together with its children, or they do not appear.
std::vector<ContentsNode> build_contents_tree(const std::vector<ListedDocument>& listed, const ContentsDepth& depth) {
  ContentsChildren children;
  for (const ListedDocument& l : listed)
    if (l.second->parent_id) children[*l.second->parent_id].push_back(l);
  std::vector<ContentsNode> roots;
  for (const ListedDocument& l : listed)
    if (!l.second->parent_id) roots.push_back(build_contents_node(l, children, depth));
  return roots;
}

uint32_t section_number_of(const ContentsNode& node) {
  if (node.heading) {
    // The heading's own entry is asked for first, under the document id and heading id joined by
    // "#", because it can name another section than the document's entry does.
    if (auto n = typst_markup::epub_tls_has_anchor_b(node.document->id + "#" + node.heading->id)) return *n;
  }
  if (auto n = typst_markup::epub_tls_has_anchor_a(node.document->id)) return *n;
  // Indexes count from 0 and sections from 1, so index 4 gives section 5 and the file name
  // section-0005.xhtml.
  return static_cast<uint32_t>(node.index + 1);
}

std::string section_file_name(uint32_t number) {
  std::string digits = std::to_string(number);
  // Four digits are a minimum width: 12 becomes 0012, while 12345 is kept whole.
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
  return "section-" + digits + ".xhtml";
}

// An empty list has depth 0, entries without children 1, and a document with level 2 and nested
// level 3 headings 3.
size_t contents_depth(const std::vector<ContentsNode>& nodes) {
  size_t depth = 0;
  for (const ContentsNode& n : nodes) depth = std::max(depth, 1 + contents_depth(n.children));
  return depth;
}

std::string write_nav_items(const std::vector<ContentsNode>& nodes, std::string_view indent) {
  std::string out;
  const std::string in(indent);
  for (const ContentsNode& n : nodes) {
    out += in + "<li><a href=\"" + entry_href(n) + "\">" + entry_title(n) + "</a>";
    // The item is closed at once when it has no children, because an EPUB navigation list may not
    // contain an empty ol.
    if (n.children.empty()) {
      out += "</li>\n";
      continue;
    }
    out += "\n" + in + "  <ol>\n";
    out += write_nav_items(n.children, in + "    ");
    out += in + "  </ol>\n" + in + "</li>\n";
  }
  return out;
}

std::string write_ncx_nav_points(const std::vector<ContentsNode>& nodes, uint32_t& play_order,
                                 std::string_view indent) {
  std::string out;
  const std::string in(indent);
  for (const ContentsNode& n : nodes) {
    // The counter is shared by reference through the recursion and raised before the entry is
    // written, so numbers run in reading order: a parent, its children, then its next sibling. A
    // caller that starts at 0 gets 1 for the first point.
    ++play_order;
    std::string id = "nav-" + std::to_string(n.index);
    // A heading shares its document's index, so its id is added to keep the point ids apart, as in
    // nav-4 and nav-4-h-2.
    if (n.heading) id += "-" + n.heading->id;
    out += in + "<navPoint id=\"" + xml_escape(id) + "\" playOrder=\"" + std::to_string(play_order) + "\">\n";
    out += in + "  <navLabel><text>" + entry_title(n) + "</text></navLabel>\n";
    // The link carries the Text folder, unlike those of the list items, whose page has to stand
    // beside the section files.
    out += in + "  <content src=\"Text/" + entry_href(n) + "\"/>\n";
    if (!n.children.empty()) out += write_ncx_nav_points(n.children, play_order, in + "  ");
    out += in + "</navPoint>\n";
  }
  return out;
}

std::string toc_number_span(bool show_chapter_numbers, const ProjectStyleConfig& style,
                            std::optional<uint32_t> chapter_number) {
  if (!show_chapter_numbers || !chapter_number) return {};
  const std::string label = format_chapter_number(*chapter_number, style.chapter_header.number_format);
  // A chapter can have a number and still show none, as with the hidden format, and then no empty
  // span is left in the link.
  if (label.empty()) return {};
  return "<span class=\"toc-number\">" + xml_escape(label) + " </span>";
}

std::string write_contents_lines(const std::vector<ContentsNode>& nodes, const ProjectStyleConfig& style,
                                 std::string_view indent) {
  std::string out;
  const std::string in(indent);
  for (const ContentsNode& n : nodes) {
    std::string cls;
    std::string number;
    if (n.heading) {
      cls = " class=\"toc-h" + std::to_string(n.heading->level) + "\"";
    } else {
      const CompileDocument& d = *n.document;
      // A title page whose title equals its book's title is styled like a part, so it heads the
      // entries of that book.
      if (d.doc_type == "part" || (d.doc_type == "title_page" && d.book_title && *d.book_title == d.title))
        cls = " class=\"toc-part\"";
      number = toc_number_span(style.special_pages.toc.show_chapter_numbers, style, chapter_number_of(d));
    }
    out += in + "<li" + cls + "><a href=\"" + entry_href(n) + "\">" + number + entry_title(n) + "</a>";
    if (n.children.empty()) {
      out += "</li>\n";
      continue;
    }
    out += "\n" + in + "  <ol>\n";
    out += write_contents_lines(n.children, style, in + "    ");
    out += in + "  </ol>\n" + in + "</li>\n";
  }
  return out;
}

std::string write_contents_section(const std::vector<CompileDocument>& docs, const ProjectStyleConfig& style,
                                   const std::optional<std::string>& group) {
  const theme_config::TocConfig& toc = style.special_pages.toc;
  ContentsDepth depth = contents_depth_of(toc.heading_depth);
  depth.written_bodies_only = true;
  std::vector<ListedDocument> listed =
      db::collect_contents_page_documents(docs, style.special_pages.foreword.include_in_toc, listed_on_contents_page);
  // Filtering happens before the tree is built, and each remaining pair keeps its original index,
  // so the fallback section numbers still fit. A document without a book title differs from every
  // group and is dropped.
  if (group)
    std::erase_if(listed, [&](const ListedDocument& l) { return l.second->book_title != group; });
  const std::vector<ContentsNode> tree = build_contents_tree(listed, depth);
  std::string out = "<section epub:type=\"toc\" role=\"doc-toc\">\n  <h1" + title_inline_style(toc.title_style, style) +
                    ">" + xml_escape(toc.title_text) + "</h1>\n  <nav" +
                    element_inline_style(toc.body_style, style) + ">\n    <ol class=\"toc-list\">\n";
  out += write_contents_lines(tree, style, "      ");
  out += "    </ol>\n  </nav>\n</section>";
  return out;
}

// Writes a complete XHTML page, where write_contents_section gives only a section to put into one.
// It uses the plain navigation items, so its entries carry no chapter numbers or level classes,
// and a blank title becomes "Contents".
std::string write_contents_page(const std::vector<CompileDocument>& docs, const ProjectStyleConfig& style) {
  ContentsDepth depth = contents_depth_of(style.special_pages.toc.heading_depth);
  depth.written_bodies_only = true;
  const std::vector<ContentsNode> tree = build_contents_tree(
      db::collect_nav_documents(docs, style.special_pages.foreword.include_in_toc, listed_in_nav), depth);
  std::string title(tiptap::uni::trim(style.special_pages.toc.title_text));
  if (title.empty()) title = "Contents";
  std::string out = write_xhtml_page_head(title);
  out += "<section epub:type=\"toc\" role=\"doc-toc\">\n  <h1>" + xml_escape(title) + "</h1>\n  <ol class=\"toc-list\">\n";
  out += write_nav_items(tree, "      ");
  out += "  </ol>\n</section>\n</body>\n</html>";
  return out;
}

}  // namespace parvel::epub_builder
