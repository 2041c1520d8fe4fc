// What a chapter or part heading is made of, as the EPUB pages and the HTML
// proof show them: the chapter number in the book's numbering, the label,
// the ornament or rule, the number and title line, the part title and where
// it stands on its page, and the sink space above a heading.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "theme_config/style.hpp"

namespace parvel::epub_builder {

// The chapter number as the heading shows it: empty when hidden, digits in
// the build's digit style, English words ("Twenty-One", in capitals for the
// upper-case form) or Roman numerals (none for 0).
std::string format_chapter_number(uint32_t number, theme_config::ChapterNumberFormat format);

// The sink space above a chapter or part heading, in em: a share of 24 em by
// `sink_pct`, at least the style's minimum, at most 8 em unless the minimum
// is larger.
uint32_t chapter_sink_em(const theme_config::ProjectStyleConfig& style);
// `\n  <div style="height: {N}em;" aria-hidden="true"></div>`
std::string sink_space_div(const theme_config::ProjectStyleConfig& style);

// The label and number of a background-cover heading in the title colour;
// empty without a number.
std::string chapter_label_and_number_html(const theme_config::ProjectStyleConfig& style, std::string_view number,
                                          std::string_view colour);

// (the block above the title, the title line) of a chapter heading. The
// number text goes in as formatted (it is the formatter's own text).
std::pair<std::string, std::string> chapter_heading_parts(std::string_view number, std::string_view title,
                                                          const theme_config::ProjectStyleConfig& style);

// The h1 of a part title, scaled (0.5 to 3 times the base size) and
// coloured when a colour is given.
std::string part_title_heading(std::string_view title, float scale, float base_size_pt,
                               const std::optional<std::string>& colour);

// The CSS position declarations of a part title and its offset from the
// page top in em, by the part's title position.
std::pair<std::string, uint32_t> part_title_position(const theme_config::ProjectStyleConfig& style);

// The part title placed absolutely on a part page without a picture.
std::string part_title_overlay(std::string_view title, const theme_config::ProjectStyleConfig& style);

// The sink space and title of a part page whose title stands at the top.
std::string part_page_top_block(std::string_view title, const theme_config::ProjectStyleConfig& style);

// A chapter heading picture: the project's image folders next to the base
// folder, else a file of that plain name in the base folder itself.
std::optional<std::filesystem::path> resolve_chapter_image_path(const std::filesystem::path& base,
                                                                std::string_view name);

}  // namespace parvel::epub_builder
