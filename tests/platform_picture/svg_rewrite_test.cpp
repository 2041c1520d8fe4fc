// The SVG rewrite for e-books: what goes, what stays and under which name,
// and when the rewrite would draw less than the source; what it writes read
// by epubcheck as SVG documents of an e-book. Whole books with drawings are
// read by epubcheck in tests/epub_builder.
#include "platform/picture/svg_rewrite.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../support/shell_output.hpp"
#include "../support/temp_dir.hpp"

using namespace parvel;

namespace {

const std::string kOpen =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" viewBox="0 0 40 20">)svg";
const std::string kWrittenOpen =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
    "xmlns:xlink=\"http://www.w3.org/1999/xlink\" viewBox=\"0 0 40 20\">";

struct Case {
  const char* what;
  std::string inside;   // the source's content, inside its root
  std::string written;  // the rewrite's, inside its root
  std::string lost;     // what drawing content went, if any
};

const Case kCases[] = {
    {"a text inside a text goes, with the glyphs it drew",
     R"svg(<text x="1" y="8">A<text x="5">B</text><tspan dy="1">C</tspan></text>)svg",
     R"svg(<text x="1" y="8">A<tspan dy="1">C</tspan></text>)svg", "the element \"text\""},
    {"ids become XML names, and every reference follows them",
     R"svg(<defs><linearGradient id="1 grad"><stop offset="0" stop-color="red"/></linearGradient>)svg"
     R"svg(<path id="fig:1" d="M0 0h4"/></defs><rect width="4" height="4" fill="url(#1 grad)" )svg"
     R"svg(style="stroke: url('#1 grad')"/><use xlink:href="#fig:1"/><textPath xlink:href="#fig:1"/>)svg",
     R"svg(<defs><linearGradient id="_1_grad"><stop offset="0" stop-color="red"/></linearGradient>)svg"
     R"svg(<path id="fig_1" d="M0 0h4"/></defs><rect width="4" height="4" fill="url(#_1_grad)" )svg"
     R"svg(style="stroke:url(#_1_grad)"/><use xlink:href="#fig_1"/>)svg",
     ""},
    {"an id given twice: the first keeps it for the references, the second gets one of its own; a reference to none "
     "goes",
     R"svg(<rect id="a" width="5" height="5"/><rect id="a" x="10" width="5" height="5"/><rect id="a-2" width="1" )svg"
     R"svg(height="1"/><use href="#a"/><use xlink:href="#nowhere"/>)svg",
     R"svg(<rect id="a" width="5" height="5"/><rect id="a-2" x="10" width="5" height="5"/><rect id="a-2-2" )svg"
     R"svg(width="1" height="1"/><use xlink:href="#a"/><use/>)svg",
     ""},
    {"foreign markup inside the drawing goes, and what it showed",
     R"svg(<foreignObject width="40" height="20"><div xmlns="http://www.w3.org/1999/xhtml">Hi</div></foreignObject>)svg"
     R"svg(<foreignObject/>)svg",
     "", "the element \"foreignObject\""},
    {"scripts, event attributes and animation go; they draw nothing of their own",
     R"svg(<script>alert(1)</script><rect width="2" height="2" onclick="alert(2)" onload="x()">)svg"
     R"svg(<set attributeName="fill" to="red"/></rect><animate attributeName="x"/>)svg",
     R"svg(<rect width="2" height="2"/>)svg", ""},
    {"another language's elements and attributes go",
     R"svg(<doc:view xmlns:doc="http://example.org/ns/drawing-document" id="nv"/>)svg"
     R"svg(<g xmlns:ed="http://example.org/ns/drawing-editor" ed:label="Layer 1" )svg"
     R"svg(data-name="Layer 1" id="layer1"><circle cx="1" cy="1" r="1" ed:connector="x"/></g>)svg"
     R"svg(<metadata><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"/></metadata>)svg",
     R"svg(<g id="layer1"><circle cx="1" cy="1" r="1"/></g>)svg", ""},
    {"a link's address goes: it is the group holding its content, inside a text a span keeping its look",
     R"svg(<a xlink:href="https://example.org/" target="_top"><rect width="2" height="2"/></a>)svg"
     R"svg(<text><a xlink:href="#x" fill="blue">link</a></text>)svg",
     R"svg(<g><rect width="2" height="2"/></g><text><tspan fill="blue">link</tspan></text>)svg", ""},
    {"attributes on elements that do not take them go, and values outside their words",
     R"svg(<g x="2" y="2" width="30" target="_top" fill-rule="evenodd"><rect width="2" height="2" )svg"
     R"svg(font-family="serif" fill-rule="bogus" stroke-linecap=" round "/><text rx="2">A</text></g>)svg",
     R"svg(<g fill-rule="evenodd"><rect width="2" height="2" stroke-linecap="round"/><text>A</text></g>)svg", ""},
    {"styles keep the declarations SVG knows, with values it can read inside the picture",
     R"svg(<rect width="2" height="2" style="fill:url(http://example.org/x.svg#a);stroke:red; )svg"
     R"svg(-editor-font-name:'Sans';behavior:url(x.htc);opacity:expression(alert(1));)svg"
     R"svg(font-family:'DejaVu Sans', sans-serif;fill-opacity:0.5\;x:1;stroke-width:1 !important"/>)svg"
     R"svg(<style type="text/css">@import url(x.css); .a{fill:red} /* c */ #fig\:1{fill:blue} )svg"
     R"svg(rect:hover, #1 b > .c{stroke:url(#g)} @font-face{src:url(f.woff)} svg{fill:rgb(1,2,3)})svg"
     R"svg(</style>)svg",
     R"svg(<rect width="2" height="2" style="stroke:red;font-family:'DejaVu Sans', sans-serif"/>)svg"
     "<style type=\"text/css\">.a{fill:red}\nrect:hover, #_1 b &gt; .c{stroke:url(#g)}\nsvg{fill:rgb(1,2,3)}\n</style>",
     ""},
    {"pictures inside the drawing go (they would be files the book does not hold), and what they showed",
     R"svg(<image width="4" height="4" xlink:href="data:image/png;base64,AAAA"/>)svg", "", "the element \"image\""},
    {"what draws nothing without what it needs goes quietly; a use of another file went with what it showed",
     R"svg(<rect width="4"/><path id="glyph-20"/><use/><use xlink:href="other.svg#a"/>)svg", "<use/>",
     "the element \"use\""},
    {"stops get the offset SVG reads for them, descriptions stand first",
     R"svg(<linearGradient id="g"><title>t</title><stop stop-color="red"/><title>late</title></linearGradient>)svg"
     R"svg(<clipPath id="c"><g><rect width="1" height="1"/></g><rect width="2" height="2"/></clipPath>)svg",
     R"svg(<linearGradient id="g"><title>t</title><stop stop-color="red" offset="0"/></linearGradient>)svg"
     R"svg(<clipPath id="c"><rect width="2" height="2"/></clipPath>)svg",
     "the element \"g\""},
    {"white space is kept where it is text, and how it is to be read with it",
     "<text xml:space=\"preserve\" x=\"1\">  a\r\n b  </text>\n  <g>\n  stray text\n</g>",
     "<text xml:space=\"preserve\" x=\"1\">  a\n b  </text><g/>", ""},
};

}  // namespace

TEST(SvgRewrite, WritesOnlyWhatItKnows) {
  for (const Case& c : kCases) {
    auto out = platform::rewrite_svg(kOpen + c.inside + "</svg>");
    ASSERT_TRUE(out.ok()) << c.what << ": " << out.error();
    const std::string expected = c.written.empty() ? kWrittenOpen.substr(0, kWrittenOpen.size() - 1) + "/>\n"
                                                   : kWrittenOpen + c.written + "</svg>\n";
    EXPECT_EQ(out->svg, expected) << c.what;
    EXPECT_EQ(out->lost, c.lost) << c.what;
    // What the rewrite writes, it writes again unchanged.
    auto again = platform::rewrite_svg(out->svg);
    ASSERT_TRUE(again.ok()) << c.what;
    EXPECT_EQ(again->svg, out->svg) << c.what;
    EXPECT_EQ(again->lost, "") << c.what;
  }
}

// A document type's definitions go with it: what its entities stood for is
// read as text of the drawing, an entity from elsewhere is never read.
TEST(SvgRewrite, DocumentTypesAndEntities) {
  const std::string svg =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
      "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\" [\n<!ENTITY ns_svg \"http://www.w3.org/2000/svg\">\n"
      "<!ENTITY w \"40\">\n<!ENTITY secret SYSTEM \"file:///etc/hostname\">\n<!ENTITY tag "
      "\"<script>x()</script>\">\n]>\n"
      "<svg xmlns=\"&ns_svg;\" width=\"&w;\" height=\"20\"><text>&secret;&tag;ok</text></svg>";
  auto out = platform::rewrite_svg(svg);
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(out->svg,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
            "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"40\" height=\"20\"><text>ok</text></svg>\n");
  EXPECT_EQ(out->lost, "");
}

TEST(SvgRewrite, RefusesWhatIsNoDrawing) {
  const std::pair<std::string, std::string> refused[] = {
      {R"svg(<svg xmlns="http://www.w3.org/2000/svg"><rect width="5" height="5"></svg>)svg",
       "it is not well-formed XML ("},
      {"<svg><rect/></svg>", "its root is no SVG element"},
      {R"svg(<html xmlns="http://www.w3.org/2000/svg"/>)svg", "its root is no SVG element"},
      {"", "it is not well-formed XML ("},
  };
  for (const auto& [bytes, why] : refused) {
    auto out = platform::rewrite_svg(bytes);
    ASSERT_FALSE(out.ok()) << bytes;
    EXPECT_TRUE(out.error().starts_with(why)) << bytes << ": " << out.error();
  }
}

// Drawings as drawing programs Debian ships write them (graphviz, matplotlib,
// a vector drawing editor saving a drawing again) come through whole.
TEST(SvgRewrite, RealDrawingProgramsLoseNothing) {
  test_support::TempDir dir;
  const std::string dot = (dir.path / "graph.dot").string();
  const std::string svg = (dir.path / "graph.svg").string();
  {
    std::FILE* f = std::fopen(dot.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(
        "digraph G { node [shape=box, style=\"rounded,filled\", fillcolor=lightgrey, URL=\"#top\", "
        "tooltip=\"a node\"]; \"os.path\" -> \"b & c\" [label=\"uses\", style=dashed]; "
        "subgraph cluster_x { label=\"Cluster\"; d; } }\n",
        f);
    std::fclose(f);
  }
  ASSERT_EQ(test_support::shell_output("dot -Tsvg '" + dot + "' -o '" + svg + "' 2>&1"), "");
  auto out = platform::rewrite_svg(test_support::slurp(svg));
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(out->lost, "");
  for (const char* kept : {">os.path</text>", ">b &amp; c</text>", ">uses</text>", ">Cluster</text>", "<polygon",
                           "stroke-dasharray=\"5,2\""})
    EXPECT_NE(out->svg.find(kept), std::string::npos) << kept << "\n" << out->svg;
  EXPECT_EQ(out->svg.find("DOCTYPE"), std::string::npos);
  EXPECT_EQ(out->svg.find("href=\"#top\""), std::string::npos);

  const std::string plot = (dir.path / "plot.svg").string();
  ASSERT_EQ(
      test_support::shell_output(
          "MPLCONFIGDIR='" + dir.path.string() +
          "' /usr/bin/python3 -c \"import sys, matplotlib; matplotlib.use('svg'); import matplotlib.pyplot as plt; "
          "plt.plot([1, 2, 3], [1, 4, 9], 'o-', label='x squared'); plt.title('Fall'); plt.legend(); "
          "plt.savefig(sys.argv[1])\" '" +
          plot + "' 2>&1"),
      "");
  out = platform::rewrite_svg(test_support::slurp(plot));
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(out->lost, "");
  for (const char* kept : {"<style type=\"text/css\">*{stroke-linejoin:round;stroke-linecap:butt}",
                           "<use xlink:href=\"#", "clip-path=\"url(#"})
    EXPECT_NE(out->svg.find(kept), std::string::npos) << kept << "\n" << out->svg.substr(0, 3000);
  EXPECT_EQ(out->svg.find("rdf:"), std::string::npos);

  const std::string drawn = (dir.path / "drawn.svg").string();
  const std::string saved = (dir.path / "saved.svg").string();
  {
    std::FILE* f = std::fopen(drawn.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(
        R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="80" height="40"><defs><marker id="arrow" )svg"
        R"svg(orient="auto" markerWidth="4" markerHeight="4"><path d="M0,0 L4,2 L0,4 z"/></marker></defs>)svg"
        R"svg(<path d="M2,30 H60" stroke="#000" marker-end="url(#arrow)"/><text x="4" y="20">Axis</text></svg>)svg",
        f);
    std::fclose(f);
  }
  test_support::shell_output("HOME='" + dir.path.string() + "' inkscape --export-type=svg --export-filename='" + saved +
                             "' '" + drawn + "' 2>&1");
  const std::string resaved = test_support::slurp(saved);
  // The editor saved its own markup beside SVG's (its view of the page).
  ASSERT_NE(resaved.find(":namedview"), std::string::npos) << resaved;
  out = platform::rewrite_svg(resaved);
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(out->lost, "");
  for (const char* kept : {">Axis</text>", "marker-end=\"url(#arrow)\"", "<marker id=\"arrow\""})
    EXPECT_NE(out->svg.find(kept), std::string::npos) << kept << "\n" << out->svg;
  EXPECT_EQ(out->svg.find("namedview"), std::string::npos);
}

// What the rewrite makes of every hostile case here and of every seed of its
// fuzz target passes the SVG schema and rules epubcheck holds e-books to;
// the sources of the hostile cases do not.
TEST(SvgRewrite, WhatItWritesPassesEpubcheck) {
  namespace fs = std::filesystem;
  test_support::TempDir dir;
  std::vector<std::string> sources;
  for (const Case& c : kCases) sources.push_back(kOpen + c.inside + "</svg>");
  const fs::path seeds = fs::path(PARVEL_SOURCE_DIR) / "fuzz" / "seeds" / "svg_rewrite_fuzz";
  for (const auto& e : fs::directory_iterator(seeds)) sources.push_back(test_support::slurp(e.path()));
  ASSERT_GT(sources.size(), std::size(kCases) + 5);
  std::string files;
  std::vector<std::string> written;
  for (size_t i = 0; i < sources.size(); ++i) {
    auto out = platform::rewrite_svg(sources[i]);
    if (!out.ok()) continue;
    written.push_back((dir.path / ("rewritten-" + std::to_string(i) + ".svg")).string());
    std::ofstream(written.back(), std::ios::binary) << out->svg;
    files += " '" + written.back() + "'";
  }
  const std::vector<size_t> hostile = {0, 1, 2};  // a nested text, ids no XML names, an id twice
  std::vector<std::string> controls;
  for (size_t i : hostile) {
    controls.push_back((dir.path / ("source-" + std::to_string(i) + ".svg")).string());
    std::ofstream(controls.back(), std::ios::binary) << sources[i];
    files += " '" + controls.back() + "'";
  }
  const std::string report =
      test_support::shell_output("java -cp /usr/share/java/epubcheck.jar '" + std::string(PARVEL_SOURCE_DIR) +
                                 "/tests/epub_builder/epubcheck/SvgCheckBatch.java'" + files + " 2>&1");
  for (const std::string& path : written)
    EXPECT_NE(report.find("RESULT " + path + " 0"), std::string::npos) << path << "\n" << report;
  for (const std::string& path : controls)
    EXPECT_NE(report.find("RESULT " + path + " 1"), std::string::npos) << path << "\n" << report;
  EXPECT_NE(report.find("element \"text\" not allowed here"), std::string::npos) << report;
  EXPECT_NE(report.find("must be an XML name without colons"), std::string::npos) << report;
}
