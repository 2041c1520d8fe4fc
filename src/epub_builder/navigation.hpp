// The two navigation documents of the package: "Text/nav.xhtml" (EPUB 3: the
// table of contents and the hidden landmarks) and "toc.ncx" (EPUB 2, for
// older reading systems). Both list the same documents as the contents tree
// arranges them; entries point at the sections of this build through the
// build's document and anchor maps.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "compile/compile_document.hpp"
#include "theme_config/style.hpp"

namespace parvel::epub_builder {

// What the navigation needs of the build beyond the documents.
struct NavigationBuild {
  // The book title as the package carries it; it names the one entry of a
  // book that lists no document.
  std::string title;
  // The section file that entry points at (the first page of the book).
  std::string first_page;
};

// nav.xhtml. `contents_page` tells whether the generated contents page
// ("contents.xhtml") is part of the book.
std::string write_nav_document(const std::vector<compile::CompileDocument>& docs,
                               const theme_config::ProjectStyleConfig& style, bool contents_page,
                               const NavigationBuild& build);

// toc.ncx, for the given (already defaulted) title and identifier.
std::string write_ncx_document(std::string_view title, std::string_view identifier,
                               const std::vector<compile::CompileDocument>& docs,
                               const theme_config::ProjectStyleConfig& style, const NavigationBuild& build);

// The section number of a document in this build (from the document map),
// else its list position + 1.
uint32_t document_section_number(const std::vector<compile::CompileDocument>& docs, size_t index);

}  // namespace parvel::epub_builder
