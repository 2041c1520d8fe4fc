// Passes over finished pages: syllable breaks in long words of chapter
// headings, project picture references pointed at the archive's picture
// folder or inlined as data URLs for the proof preview, and the stand-alone
// references page of the preview.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "theme_config/style.hpp"
#include "typst_engine/markup/citation_runs.hpp"

namespace parvel::epub_builder {

// Soft hyphens between the syllables of long words in h1 to h3 headings, in
// the book language (the page unchanged when it has no patterns). The longer
// a heading's size against the body text, the shorter the words that break.
std::string hyphenate_headings(std::string_view page, std::string_view language,
                               const theme_config::ProjectStyleConfig& style);

// The word length (in characters) above which a heading's words are broken,
// for a heading of that size relative to the body text.
size_t heading_word_threshold(float relative_size);

// src and xlink:href attributes naming a stored picture point into
// "../Images/".
std::string rewrite_image_refs_to_epub(std::string_view markup);

// src and xlink:href attributes naming a stored picture hold the picture as a
// data URL; an unreadable picture leaves the attribute empty (with a line on
// standard error and in the log).
std::string inline_preview_images(std::string_view markup, const std::filesystem::path& images_dir);

// The whole HTML page of the rendered references with the base style sheet.
std::string write_references_html_page(const typst_markup::RenderedCitations& citations,
                                       std::string_view base_css);

// The references page of the preview from the citations installed for this
// build on the calling thread; none when none are installed or they list no
// entries.
std::optional<std::string> epub_tls_citation_page(std::string_view base_css);

}  // namespace parvel::epub_builder
