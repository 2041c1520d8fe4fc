// The Typst markup of citation runs and of the bibliography page.
#include <gtest/gtest.h>

#include "fonts/style_fonts.hpp"
#include "theme_config/style.hpp"
#include "typst_engine/markup/escape.hpp"
#include "typst_engine/markup/citation_runs.hpp"

namespace parvel::typst_markup {
namespace {

CitationRun run(std::string text) {
  CitationRun r;
  r.text = std::move(text);
  return r;
}

TEST(CitationRunMarkup, FlagsWrapInOrderAndTextIsEscaped) {
  CitationRun smith = run("Smith");
  smith.italic = true;
  smith.bold = true;
  EXPECT_EQ(citation_run_markup(smith), "#strong[#emph[#text(\"Smith\")]]");

  CitationRun all = run("a\"b\\c");
  all.small_caps = all.italic = all.bold = all.underline = all.superscript = all.subscript = true;
  all.link = "https://x.example/\"q\"";
  EXPECT_EQ(citation_run_markup(all),
            "#link(\"https://x.example/\\\"q\\\"\")[#sub[#super[#underline[#strong[#emph[#smallcaps[#text("
            "\"a\\\"b\\\\c\")]]]]]]]");

  std::string out = "x";
  citation_runs_markup({run("A"), run("B")}, out);
  EXPECT_EQ(out, "x#text(\"A\")#text(\"B\")");
}

std::string header(const theme_config::ProjectStyleConfig& style) {
  return std::string(fonts::header_font_family_name(style));
}

TEST(BibliographyMarkup, NumberedGridWithShortLabelList) {
  const auto style = theme_config::default_project_style();
  RenderedCitations rc;
  rc.entries = {{run("One")}, {run("Two")}, {run("Three")}};
  rc.labels = {std::optional<CitationRuns>(CitationRuns{run("[1]")}), std::optional<CitationRuns>(CitationRuns{})};
  rc.title = "Refs #1 *";
  const std::string want =
      "\n// \u2500\u2500 References "
      "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500"
      "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500"
      "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500"
      "\u2500\u2500\n"
      "#page(header: none)[\n"
      "#text(font: \"" +
      header(style) +
      "\", size: 1.4em)[" + typst_escape(rc.title) + "]\n"
      "#v(1.5em)\n"
      "// Ragged right, as APA and MLA ask: justified, a line before a long URL\n"
      "// opened gaps between every word.\n"
      "#set par(justify: false)\n"
      "#grid(columns: (auto, 1fr), column-gutter: 0.6em, row-gutter: 0.75em,\n"
      "  [#text(\"[1]\")], [#set par(first-line-indent: 0pt)\n#text(\"One\")],\n"
      "  [], [#set par(first-line-indent: 0pt)\n#text(\"Two\")],\n"
      "  [], [#set par(first-line-indent: 0pt)\n#text(\"Three\")],\n"
      ")\n"
      "#metadata(\"section-end\") #_section-end-label#_mark-section-end\n"
      "]\n";
  EXPECT_EQ(bibliography_markup(rc, style), want);
}

TEST(BibliographyMarkup, BlocksWithAndWithoutHangingIndent) {
  const auto style = theme_config::default_project_style();
  RenderedCitations rc;
  rc.entries = {{run("One")}};
  rc.labels = {std::nullopt};
  rc.title = "Bibliography";
  const std::string plain = bibliography_markup(rc, style);
  EXPECT_NE(plain.find("#set par(justify: false)\n#block(below: 0.75em)[#text(\"One\")]\n#metadata("),
            std::string::npos)
      << plain;
  rc.hanging_indent = true;
  const std::string hanging = bibliography_markup(rc, style);
  EXPECT_NE(hanging.find("#block(below: 0.75em)[#par(hanging-indent: 2em, first-line-indent: 0pt)[#text(\"One\")]]\n"),
            std::string::npos)
      << hanging;
}

}  // namespace
}  // namespace parvel::typst_markup
