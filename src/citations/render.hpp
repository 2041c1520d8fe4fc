// Rendering citations and the bibliography of a book in its CSL style. The
// citation formatter (citeproc-js) runs in the typesetting engine's host; one
// request per render carries the style, the en-US locale, the items as
// CSL-JSON, the citations in book order and the uncited items.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "citations/sources.hpp"
#include "citations/usage.hpp"
#include "json/value.hpp"
#include "platform/result.hpp"
#include "theme_config/style.hpp"
#include "typst_engine/markup/citation_runs.hpp"

namespace parvel::typst_engine {
class TypstEngine;
}

namespace parvel::citations {

using typst_markup::CitationRun;
using typst_markup::CitationRuns;
using typst_markup::RenderedCitations;

// One source as a CSL-JSON item (its "id" the trimmed source id, "untitled"
// when blank). Every field is plain text; fields that do not read (a name
// without family name, a URL without scheme, a year outside 1000..2999) are
// left out.
json::Value source_to_bibliography_entry(const CitationSource& source);

// How long the last render took inside the host, for the benchmark.
struct CitationRenderTiming {
  double host_ms = 0;  // the formatter's own time, as the host reports it
};

// The citations (one per reference, in order; empty for a reference whose
// source is missing) and the bibliography. The only error is the text of an
// unreadable style (from `load_csl_style`, or the formatter refusing it).
// `engine` defaults to the export engine.
Result<RenderedCitations> render_bibliography(const std::vector<CitationReference>& refs,
                                              const std::vector<CitationSource>& sources,
                                              const theme_config::CitationsConfig& config,
                                              typst_engine::TypstEngine* engine = nullptr,
                                              CitationRenderTiming* timing = nullptr);

// Forgets the formatter's answers kept for renders repeated within a build.
void clear_citation_render_cache();

// The runs of one rendered citation or entry as the host answers them
// (objects {"t": text, "f": flags, "l": link}); empty texts give no run.
CitationRuns citation_runs_from_elements(const json::Value& elements);

// Moves stray spaces before punctuation and drops commas before a closing
// parenthesis, within and across runs; empty runs go.
void tidy_citation_runs(CitationRuns& runs);

// The sort text of a source under the title-only re-sort: the first author's
// (else editor's) name up to its first comma, else the title, normalised.
std::string bibliography_sort_key(const CitationSource* source);
// From the first letter or digit, lower-cased, without one leading "the ",
// "a " or "an ".
std::string normalise_sort_text(std::string_view text);

// One bibliography item before it is split into entries and labels.
struct BibliographyItem {
  const CitationSource* source = nullptr;  // none when the key names no source
  std::optional<CitationRuns> label;
  CitationRuns content;
};
// Moves each item whose source has no author and no editor to where its
// title sorts among the others (which keep their order).
void adjust_bibliography_order(std::vector<BibliographyItem>& items);

// The heading of a bibliography under a style when the settings give none.
std::string_view default_bibliography_title(theme_config::CitationStyleId style);

}  // namespace parvel::citations
