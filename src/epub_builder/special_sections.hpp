// The sections of the special pages (epigraph, dedication, foreword,
// glossary, copyright, about the author, also by) and the opening tag they
// share. Body markup handed in is placed as it is; user texts are escaped.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compile/compile_document.hpp"
#include "theme_config/style.hpp"
#include "tiptap/model.hpp"

namespace parvel::epub_builder {

// The epub:type of a front- or back-matter page by the first keyword its
// title holds (lower-cased): "prologue", "dedication" ... or "frontmatter" /
// "backmatter" without one.
std::string front_matter_epub_type(std::string_view title);
std::string back_matter_epub_type(std::string_view title);
// The ARIA role of an epub:type ("doc-chapter" for the types without one).
std::string epub_type_role(std::string_view epub_type);

// `<section epub:type=".." role=".." class="{frontmatter|backmatter|chapter}{suffix}" id="{slug}">`
std::string open_special_section(const compile::CompileDocument& doc, std::string_view class_suffix);

std::string write_epigraph_or_dedication_section(const theme_config::ProjectStyleConfig& style, bool epigraph,
                                                 std::string_view body);
// The whole page of an epigraph or a dedication document.
std::string write_epigraph_or_dedication_page(const compile::CompileDocument& doc, bool epigraph,
                                              const theme_config::ProjectStyleConfig& style);

std::string write_foreword_section(const compile::CompileDocument& doc, const theme_config::ProjectStyleConfig& style,
                                   std::string_view author, std::string_view body);

// Glossary entries (paragraphs that open with bold terms) as a definition
// list, with letter headings when the style asks for them; other blocks
// close the list and stand between.
std::string write_glossary_body(const std::vector<tiptap::TiptapNode>& nodes,
                                const theme_config::ProjectStyleConfig& style);
std::string write_glossary_section(const compile::CompileDocument& doc, const theme_config::ProjectStyleConfig& style,
                                   std::string_view body);

std::string write_copyright_section(const theme_config::ProjectStyleConfig& style, std::string_view author,
                                    std::string_view year, std::string_view body);

std::string write_about_author_section(const compile::CompileDocument& doc,
                                       const theme_config::ProjectStyleConfig& style,
                                       const std::optional<std::string>& photo, std::string_view body);

std::string write_also_by_section(const compile::CompileDocument& doc, const theme_config::ProjectStyleConfig& style,
                                  std::string_view body);

}  // namespace parvel::epub_builder

namespace parvel::epub_builder {

// A document's stored content as page body markup: parsed (unreadable
// content is an empty document), written with the first-paragraph and
// nested flags, its stored picture names pointed into "../Images/", and
// given soft hyphens when `soft_hyphens` is set.
std::string write_page_body(std::string_view content, const theme_config::ProjectStyleConfig& style,
                            bool first_paragraph, bool nested, bool soft_hyphens);

}  // namespace parvel::epub_builder
