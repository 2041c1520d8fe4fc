// Rendered citation text as XHTML, for the references page and the in-text
// citations of the EPUB and the HTML proof.
#pragma once

#include <string>

#include "typst_engine/markup/citation_runs.hpp"

namespace parvel::epub_builder {

using typst_markup::CitationRun;
using typst_markup::CitationRuns;

// The escaped text wrapped from the inside out in a small-caps span, <i>,
// <b>, <u>, <sup>, <sub> and the link, each when its flag is set.
std::string write_text_run_html(const CitationRun& run);
// Every run appended in order, nothing between them.
void write_text_runs_html(const CitationRuns& runs, std::string& out);

}  // namespace parvel::epub_builder
