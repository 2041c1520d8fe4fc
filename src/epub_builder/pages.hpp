// Whole XHTML pages of an EPUB book's sections: the section page writer that
// dispatches on a document's kind, and the pages it hands over to (full-page
// pictures, title, part, index and references pages).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "compile/compile_document.hpp"
#include "json/shared_records.hpp"
#include "theme_config/style.hpp"
#include "typst_engine/markup/citation_runs.hpp"

namespace parvel::epub_builder {

// The page of one section, by the kind of its document; empty for a
// full-page picture document without a picture.
std::string write_section_page(const compile::CompileDocument& doc, const std::vector<compile::CompileDocument>& docs,
                               const theme_config::ProjectStyleConfig& style, const shared::CompileMeta& meta,
                               shared::ExportTarget target);

// Whether the document's section page writes the anchor
// id="section-{slug of its id}" (chapter, part and index pages), which links
// to the document may then name. Reads whether citations are installed.
bool section_page_has_section_id(const compile::CompileDocument& doc, const theme_config::ProjectStyleConfig& style);

// The last component of a picture path when it is valid UTF-8, else empty.
std::string image_path_file_name(std::string_view path);
// A picture file name for "../Images/" references inside an attribute or
// url(): percent-encoded as one URL path segment and XML-escaped. Stored
// names (hex or UUID stems) come out unchanged.
std::string image_ref_name(std::string_view name);

// "{stem}-fade{percent}.{jpg|png}": the name of a picture's faded copy.
std::string faded_image_file_name(std::string_view path, uint8_t percent);
// The picture name a section page refers to: the faded copy's name when
// fading applies below 100 percent to a fadeable raster picture.
std::string section_image_file_name(const compile::CompileDocument& doc, uint8_t percent, bool fading);

// Width and height of a page size in hundredths of an inch.
std::pair<uint32_t, uint32_t> page_view_box(theme_config::PageSize size);

// A picture over the whole page (cover, picture title page, part page with
// a picture); without a picture path, an empty section of that type.
std::string write_full_page_image_page(const compile::CompileDocument& doc, theme_config::PageSize size,
                                       std::string_view page_type, std::string_view css_class,
                                       const std::optional<std::string>& file_name, uint8_t opacity);

// The text title page: title, then subtitle and author when not blank.
std::string write_title_page(std::string_view title, std::string_view subtitle, std::string_view author,
                             const theme_config::ProjectStyleConfig& style);

inline constexpr std::string_view kIndexOpenMarker = "<!--parvel-index-->";
inline constexpr std::string_view kIndexCloseMarker = "<!--/parvel-index-->";
// The index page with the index known so far between the two markers.
std::string write_index_page(const compile::CompileDocument& doc);
// The page with the fenced index replaced by the final one (references
// titled by the map); unchanged without both markers in order.
std::string fill_index_section(std::string_view page, const std::map<std::string, std::string>& file_titles);

// (style rules, section) of the bibliography.
std::pair<std::string, std::string> write_references_section(const typst_markup::RenderedCitations& citations,
                                                             bool kindle);
std::string write_references_page(const typst_markup::RenderedCitations& citations, bool kindle);

// The page of a part document in one of its five forms.
std::string write_part_page(const compile::CompileDocument& doc, const theme_config::ProjectStyleConfig& style,
                            shared::ExportTarget target);

// An independent copy of every field.
compile::CompileDocument copy_compile_document(const compile::CompileDocument& doc);

}  // namespace parvel::epub_builder
