// The tree of listed documents and their headings behind the navigation
// document, the NCX file and the contents pages, and the writers of its
// entries. Section files are "section-{n:04}.xhtml".
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compile/compile_document.hpp"
#include "theme_config/style.hpp"
#include "typst_engine/markup/language.hpp"
#include "typst_engine/pages/contents.hpp"

namespace parvel::epub_builder {

// Which headings the tree takes: none, or those up to a deepest level (2 or
// 3). `written_bodies_only` leaves out the headings of documents whose EPUB
// page does not write their body (title, part, contents, index, full-page
// image pages, and the references page while citations are installed), whose
// heading ids would not exist.
struct ContentsDepth {
  bool include_headings = false;
  uint8_t deepest = 0;
  bool written_bodies_only = false;
};
ContentsDepth contents_depth_of(theme_config::TocHeadingDepth depth);

struct ContentsNode {
  std::vector<ContentsNode> children;
  std::optional<typst_markup::HeadingEntry> heading;  // none for a whole document
  const compile::CompileDocument* document = nullptr;
  size_t index = 0;  // the document's position in the compile list
};

// (position in the compile list, document)
using ListedDocument = std::pair<size_t, const compile::CompileDocument*>;
using ContentsChildren = std::map<std::string, std::vector<ListedDocument>, std::less<>>;

// The node of one listed document with its child documents and headings.
ContentsNode build_contents_node(const ListedDocument& listed, const ContentsChildren& children,
                                 const ContentsDepth& depth);
// The roots (listed documents without a parent id) with their subtrees; a
// listed document whose parent is not listed is left out.
std::vector<ContentsNode> build_contents_tree(const std::vector<ListedDocument>& listed, const ContentsDepth& depth);

// Whether the EPUB's page of this document holds its body (and so its
// heading ids).
bool page_writes_body(const compile::CompileDocument& doc);

// The section file an entry points to: the heading's file, else the
// document's first file, else its list index + 1.
uint32_t section_number_of(const ContentsNode& node);
// "section-0007.xhtml"; numbers of five digits or more keep them all.
std::string section_file_name(uint32_t number);
// Nesting depth of the entries (0 for none).
size_t contents_depth(const std::vector<ContentsNode>& nodes);

// The <li> items of an XHTML list, nested.
std::string write_nav_items(const std::vector<ContentsNode>& nodes, std::string_view indent);
// The NCX navPoints, nested; play orders count on from `play_order` in
// document order.
std::string write_ncx_nav_points(const std::vector<ContentsNode>& nodes, uint32_t& play_order,
                                 std::string_view indent);

// Which documents the lists show: the same rules as the typeset book's.
using typst_markup::listed_in_nav;
using typst_markup::listed_on_contents_page;

// `<span class="toc-number">{label} </span>` for a numbered chapter when
// the contents show chapter numbers; empty otherwise.
std::string toc_number_span(bool show_chapter_numbers, const theme_config::ProjectStyleConfig& style,
                            std::optional<uint32_t> chapter_number);

// The lines of a contents section, nested.
std::string write_contents_lines(const std::vector<ContentsNode>& nodes,
                                 const theme_config::ProjectStyleConfig& style, std::string_view indent);
// The contents section of a contents document (without page head and end);
// with a group title, only the documents of that group are listed.
std::string write_contents_section(const std::vector<compile::CompileDocument>& docs,
                                   const theme_config::ProjectStyleConfig& style,
                                   const std::optional<std::string>& group = std::nullopt);
// The generated contents page ("contents.xhtml").
std::string write_contents_page(const std::vector<compile::CompileDocument>& docs,
                                const theme_config::ProjectStyleConfig& style);

}  // namespace parvel::epub_builder
