// Cutting the engine's SVG into pages: the definitions each page needs, in
// the engine's order, and places that lie outside the SVG.
#include "typst_engine/svg_pages.hpp"

#include <gtest/gtest.h>

using namespace parvel::typst_engine;

namespace {

// An SVG in the engine's form: the style sheet and the definitions, then one
// group per page.
const std::string kShared =
    "<style type=\"text/css\">.a{}</style>"
    "<!-- note --><defs class=\"glyph\">"
    "<path id=\"g1\" d=\"M 0 0\"/>"
    "<symbol id=\"g2\"><use xlink:href=\"#g3\"/></symbol>"
    "<path id=\"g3\" fill=\"url(#g1)\" d=\"M 1 1\"/>"
    "<path d=\"no id, on every page\"/>"
    "<path data-id=\"x\" id=\"g4\" d=\"M 2 2\"/>"
    "</defs>"
    "<style>.b{}</style>"
    "<defs id=\"clip-path\"><clipPath id=\"c1\"><rect/></clipPath><clipPath id=\"c2\"><rect/></clipPath></defs>";
const std::vector<std::string> kPages = {
    "<use xlink:href=\"#g1\"/><g clip-path=\"url(#c2)\"><use xlink:href=\"#g1\"/></g>",
    "<use href=\"#g2\"/><use href=\"#\"/><a href=\"#nowhere\">x</a>",
    "<text>url( and href=\" without a mark</text>",
};

struct Laid {
  std::string svg;
  size_t shared_from = 0, shared_to = 0;
  std::vector<SvgPageCut> cuts;
};

Laid lay_out() {
  Laid l;
  l.svg = "<svg class=\"typst-doc\" width=\"10pt\">";
  l.shared_from = l.svg.size();
  l.svg += kShared;
  l.shared_to = l.svg.size();
  for (size_t i = 0; i < kPages.size(); ++i) {
    const std::string head = "<g class=\"typst-page\" data-page-width=\"100\">";
    l.svg += "<g class=\"typst-page\" transform=\"translate(0, 1)\" data-page-width=\"100\">";
    SvgPageCut c{"99.5", "120", head, l.svg.size(), 0};
    l.svg += kPages[i];
    c.to = l.svg.size();
    l.svg += "</g>";
    l.cuts.push_back(c);
  }
  l.svg += "</svg>";
  return l;
}

std::string page(const std::string& defs, const std::string& content) {
  return "<svg class=\"typst-doc\" viewBox=\"0 0 99.5 120\" width=\"99.5pt\" height=\"120pt\" "
         "xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
         "xmlns:h5=\"http://www.w3.org/1999/xhtml\"><style type=\"text/css\">.a{}</style><style>.b{}</style>" +
         defs + "<rect width=\"99.5\" height=\"120\" fill=\"#ffffff\"/><g class=\"typst-page\" data-page-width=\"100\">" +
         content + "</svg>";
}

}  // namespace

TEST(SvgPages, EachPageHoldsTheDefinitionsItNeeds) {
  const Laid l = lay_out();
  auto pages = cut_svg_pages(l.svg, l.shared_from, l.shared_to, l.cuts);
  ASSERT_TRUE(pages.ok()) << pages.error();
  ASSERT_EQ(pages->size(), 3u);
  // Glyph g1 and clip c2 directly; the outline without an id everywhere.
  EXPECT_EQ((*pages)[0], page("<defs class=\"glyph\"><path id=\"g1\" d=\"M 0 0\"/><path d=\"no id, on every page\"/>"
                              "</defs><defs id=\"clip-path\"><clipPath id=\"c2\"><rect/></clipPath></defs>",
                              kPages[0]));
  // g2 needs g3, and g3 needs g1 (in the engine's order); an empty reference
  // and one to nothing add nothing; a list left empty is left out.
  EXPECT_EQ((*pages)[1], page("<defs class=\"glyph\"><path id=\"g1\" d=\"M 0 0\"/>"
                              "<symbol id=\"g2\"><use xlink:href=\"#g3\"/></symbol>"
                              "<path id=\"g3\" fill=\"url(#g1)\" d=\"M 1 1\"/><path d=\"no id, on every page\"/></defs>",
                              kPages[1]));
  EXPECT_EQ((*pages)[2], page("<defs class=\"glyph\"><path d=\"no id, on every page\"/></defs>", kPages[2]));
}

TEST(SvgPages, PlacesOutsideTheSvgAreRefused) {
  const Laid l = lay_out();
  EXPECT_FALSE(cut_svg_pages(l.svg, l.shared_from, l.svg.size() + 1, l.cuts).ok());
  EXPECT_FALSE(cut_svg_pages(l.svg, l.shared_to, l.shared_from, l.cuts).ok());
  auto far = l.cuts;
  far[1].to = l.svg.size() + 10;
  EXPECT_FALSE(cut_svg_pages(l.svg, l.shared_from, l.shared_to, far).ok());
  auto reversed = l.cuts;
  std::swap(reversed[2].from, reversed[2].to);
  EXPECT_FALSE(cut_svg_pages(l.svg, l.shared_from, l.shared_to, reversed).ok());
  // No pages, no shared part: nothing to cut.
  auto none = cut_svg_pages(l.svg, 0, 0, {});
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
}
