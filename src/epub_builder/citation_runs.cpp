#include "epub_builder/citation_runs.hpp"

#include "epub_builder/text_helpers.hpp"

namespace parvel::epub_builder {

std::string write_text_run_html(const CitationRun& run) {
  std::string s = xml_escape(run.text);
  if (run.small_caps) s = "<span style=\"font-variant: small-caps\">" + s + "</span>";
  if (run.italic) s = "<i>" + s + "</i>";
  if (run.bold) s = "<b>" + s + "</b>";
  if (run.underline) s = "<u>" + s + "</u>";
  if (run.superscript) s = "<sup>" + s + "</sup>";
  if (run.subscript) s = "<sub>" + s + "</sub>";
  // A source's address comes from imported reference lists: only web and
  // mail addresses become live links, as in the book's own text.
  if (run.link)
    if (auto uri = writable_link_href(*run.link)) s = "<a href=\"" + xml_escape(*uri) + "\">" + s + "</a>";
  return s;
}

void write_text_runs_html(const CitationRuns& runs, std::string& out) {
  for (const auto& r : runs) out += write_text_run_html(r);
}

}  // namespace parvel::epub_builder
