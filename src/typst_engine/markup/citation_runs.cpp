/*
 * Turns citation runs into Typst markup by appending to strings, and builds the bibliography page
 * from the same run markup. The entries are laid out first, as a grid when at least one has a
 * label and as separate blocks otherwise. The finished body is then set into a page that carries
 * the title.
 */
#include "typst_engine/markup/citation_runs.hpp"

#include "fonts/style_fonts.hpp"
#include "typst_engine/markup/escape.hpp"

namespace parvel::typst_markup {

std::string citation_run_markup(const CitationRun& run) {
  std::string m = "#text(\"" + typst_string_escape(run.text) + "\")";
  // Each call wraps what the calls before it built, so their order fixes the nesting: a bold
  // italic "a" gives #strong[#emph[#text("a")]].
  auto wrap = [&m](bool on, const char* prefix) {
    if (on) m = prefix + m + "]";
  };
  wrap(run.small_caps, "#smallcaps[");
  wrap(run.italic, "#emph[");
  wrap(run.bold, "#strong[");
  wrap(run.underline, "#underline[");
  wrap(run.superscript, "#super[");
  wrap(run.subscript, "#sub[");
  if (run.link) m = "#link(\"" + typst_string_escape(*run.link) + "\")[" + m + "]";
  return m;
}

void citation_runs_markup(const CitationRuns& runs, std::string& out) {
  for (const auto& run : runs) out += citation_run_markup(run);
}

std::string bibliography_markup(const RenderedCitations& rc, const theme_config::ProjectStyleConfig& style) {
  std::string body;
  bool numbered = false;
  // One label is enough for the grid; an entry without one still writes an empty first cell, which
  // keeps two cells to a row.
  for (const auto& label : rc.labels) numbered = numbered || label.has_value();
  if (numbered) {
    body += "#grid(columns: (auto, 1fr), column-gutter: 0.6em, row-gutter: 0.75em,\n";
    for (size_t j = 0; j < rc.entries.size(); ++j) {
      body += "  [";
      // The labels may be fewer than the entries, hence the bounds test before the read.
      if (j < rc.labels.size() && rc.labels[j]) citation_runs_markup(*rc.labels[j], body);
      body += "], [#set par(first-line-indent: 0pt)\n";
      citation_runs_markup(rc.entries[j], body);
      body += "],\n";
    }
    body += ")\n";
  } else {
    for (const auto& entry : rc.entries) {
      body += rc.hanging_indent ? "#block(below: 0.75em)[#par(hanging-indent: 2em, first-line-indent: 0pt)["
                                : "#block(below: 0.75em)[";
      citation_runs_markup(entry, body);
      body += rc.hanging_indent ? "]]\n" : "]\n";
    }
  }
  std::string page = "\n";
  page += "// \u2500\u2500 References ";
  for (int i = 0; i < 59; ++i) page += "\u2500";
  page += "\n#page(header: none)[\n";
  page += "#text(font: \"" + typst_family_text(fonts::header_font_family_name(style)) + "\", size: 1.4em)[" +
          typst_escape(rc.title) + "]\n";
  page += "#v(1.5em)\n";
  page += "// Ragged right, as APA and MLA ask: justified, a line before a long URL\n";
  page += "// opened gaps between every word.\n";
  page += "#set par(justify: false)\n";
  page += body;
  // Both names are Typst variables, so the source that takes this page has to define them.
  page += "#metadata(\"section-end\") #_section-end-label#_mark-section-end\n";
  page += "]\n";
  return page;
}

}  // namespace parvel::typst_markup
