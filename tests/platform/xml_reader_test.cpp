// The XML reader, as events and as a tree, on ordinary and hostile documents.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/xml_reader.hpp"
#include "../support/temp_dir.hpp"

namespace {

using parvel::platform::XmlEventKind;
using parvel::platform::XmlPullReader;
using parvel::platform::XmlWhitespace;

// Events as short texts: "<a", "<b/", "</a", "'text'", "[cdata]".
std::vector<std::string> events(const std::string& doc, XmlWhitespace ws = XmlWhitespace::Trim, std::string* error = nullptr) {
  XmlPullReader r(doc, ws);
  std::vector<std::string> out;
  while (const auto* e = r.next()) {
    switch (e->kind) {
      case XmlEventKind::Start: out.push_back("<" + e->name); break;
      case XmlEventKind::Empty: out.push_back("<" + e->name + "/"); break;
      case XmlEventKind::End: out.push_back("</" + e->name); break;
      case XmlEventKind::Text: out.push_back("'" + e->text + "'"); break;
      case XmlEventKind::CData: out.push_back("[" + e->text + "]"); break;
    }
  }
  if (error) *error = r.error();
  return out;
}

using V = std::vector<std::string>;

std::string repeated(std::string_view piece, size_t n) {
  std::string s;
  s.reserve(piece.size() * n);
  for (size_t i = 0; i < n; ++i) s += piece;
  return s;
}

TEST(XmlReader, DeliversEventsWithNamesAsWritten) {
  std::string err;
  auto ev = events("<w:doc a='1'><w:p>Hello <![CDATA[x<y]]> there</w:p><w:br/><e></e></w:doc>", XmlWhitespace::Trim, &err);
  EXPECT_EQ(ev, (V{"<w:doc", "<w:p", "'Hello'", "[x<y]", "'there'", "</w:p", "<w:br/", "<e", "</e", "</w:doc"}));
  EXPECT_EQ(err, "");
}

TEST(XmlReader, TrimmingAndKeepingWhiteSpace) {
  const std::string doc = "<a>\n  <b> x </b>\n</a>";
  EXPECT_EQ(events(doc, XmlWhitespace::Trim), (V{"<a", "<b", "'x'", "</b", "</a"}));
  EXPECT_EQ(events(doc, XmlWhitespace::Keep), (V{"<a", "'\n  '", "<b", "' x '", "</b", "'\n'", "</a"}));
}

TEST(XmlReader, AdjacentCharacterDataIsOneEvent) {
  EXPECT_EQ(events("<a>x&amp;y&#65;z</a>"), (V{"<a", "'x&yAz'", "</a"}));
}

TEST(XmlReader, AttributesAreDecodedAndFoundByLocalName) {
  XmlPullReader r("<p w:val=\"a&amp;b\" r:id='x'/>");
  const auto* e = r.next();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->kind, XmlEventKind::Empty);
  ASSERT_NE(e->attr("w:val"), nullptr);
  EXPECT_EQ(*e->attr("w:val"), "a&b");
  ASSERT_NE(e->attr_local("id"), nullptr);
  EXPECT_EQ(*e->attr_local("id"), "x");
  EXPECT_EQ(e->attr("val"), nullptr);
  EXPECT_EQ(parvel::platform::xml_local_name("w:p"), "p");
  EXPECT_EQ(parvel::platform::xml_local_name("p"), "p");
}

TEST(XmlReader, MismatchedEndTagKeepsWhatCameBefore) {
  std::string err;
  auto ev = events("<a><b><c/></x></a>", XmlWhitespace::Trim, &err);
  EXPECT_EQ(ev, (V{"<a", "<b", "<c/"}));
  EXPECT_EQ(err, "mismatched tag at line 1, column 13");
}

TEST(XmlReader, HtmlNamedReferencesDecode) {
  EXPECT_EQ(events("<p>a&nbsp;b&mdash;c&hellip;</p>"), (V{"<p", "'a\u00A0b\u2014c\u2026'", "</p"}));
  EXPECT_EQ(events("<p>&lt;&LT;&amp;&AMP;</p>"), (V{"<p", "'<<&&'", "</p"}));
}

TEST(XmlReader, UnknownReferenceIsLeftOutAndTheTextAroundStays) {
  std::string err;
  EXPECT_EQ(events("<p>a&nosuchname;b</p>", XmlWhitespace::Trim, &err), (V{"<p", "'ab'", "</p"}));
  EXPECT_EQ(err, "");
}

TEST(XmlReader, XhtmlDoctypeIsNotFetched) {
  std::string err;
  auto ev = events(
      "<?xml version='1.0'?><!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\" "
      "\"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\"><html>x&nbsp;y</html>",
      XmlWhitespace::Trim, &err);
  EXPECT_EQ(ev, (V{"<html", "'x\u00A0y'", "</html"}));
  EXPECT_EQ(err, "");
}

TEST(XmlReader, BillionLaughsFailsAtOnce) {
  std::string doc = "<?xml version='1.0'?><!DOCTYPE l [<!ENTITY l0 'lol'>";
  for (int i = 1; i <= 9; ++i)
    doc += "<!ENTITY l" + std::to_string(i) + " '" + [&] {
      std::string s;
      for (int k = 0; k < 10; ++k) s += "&l" + std::to_string(i - 1) + ";";
      return s;
    }() + "'>";
  doc += "]><l>&l9;</l>";
  std::string err;
  auto ev = events(doc, XmlWhitespace::Trim, &err);
  EXPECT_EQ(err.rfind("limit on input amplification factor (from DTD and entities) breached", 0), 0u) << err;
}

TEST(XmlReader, ExternalEntitiesAreNeverRead) {
  parvel::test_support::TempDir dir;
  const auto secret = dir.path / "secret.txt";
  std::ofstream(secret) << "SECRET";
  std::string err;
  auto ev = events("<?xml version='1.0'?><!DOCTYPE a [<!ENTITY e SYSTEM \"file://" + secret.string() +
                       "\"><!ENTITY % p SYSTEM \"file://" + secret.string() + "\"> %p;]><a>x&e;y</a>",
                   XmlWhitespace::Trim, &err);
  EXPECT_EQ(ev, (V{"<a", "'xy'", "</a"})) << err;
}

TEST(XmlReader, DeepNestingStopsAtTheLimit) {
  std::string doc;
  for (int i = 0; i < 5000; ++i) doc += "<a>";
  for (int i = 0; i < 5000; ++i) doc += "</a>";
  std::string err;
  auto ev = events(doc, XmlWhitespace::Trim, &err);
  EXPECT_EQ(ev.size(), parvel::platform::XmlLimits{}.max_depth);
  EXPECT_EQ(err.rfind("elements nested deeper than 256", 0), 0u) << err;
}

TEST(XmlReader, EmptyAndTruncatedDocumentsFail) {
  std::string err;
  EXPECT_TRUE(events("", XmlWhitespace::Trim, &err).empty());
  EXPECT_EQ(err, "no element found at line 1, column 1");
  EXPECT_EQ(events("<a><b>text", XmlWhitespace::Trim, &err), (V{"<a", "<b", "'text'"}));
  EXPECT_NE(err, "");
}

TEST(XmlReader, LargeDocumentsReadAcrossChunks) {
  std::string doc = "<r>";
  for (int i = 0; i < 20000; ++i) doc += "<p k='" + std::to_string(i) + "'>text " + std::to_string(i) + "</p><br/>";
  doc += "</r>";
  XmlPullReader r(doc);
  size_t empties = 0, texts = 0;
  while (const auto* e = r.next()) {
    if (e->kind == XmlEventKind::Empty) ++empties;
    if (e->kind == XmlEventKind::Text) {
      EXPECT_EQ(e->text, "text " + std::to_string(texts));
      ++texts;
    }
  }
  EXPECT_FALSE(r.failed()) << r.error();
  EXPECT_EQ(empties, 20000u);
  EXPECT_EQ(texts, 20000u);
}

TEST(XmlTree, HostileDocumentsAreRefused) {
  struct Case {
    std::string text;
    const char* error;
  } cases[] = {
      {"<!DOCTYPE x [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]><x>&b;</x>", "document type declarations"},
      {"<x>&undefined;</x>", "undefined entity"},
      {repeated("<a>", 300), "nested deeper than 256"},
      {"<r>" + repeated("<b/>", 200001) + "</r>", "more than 200000 elements"},
      {"<x/>" + std::string(257u << 20, ' '), "the document is larger than 256 MB"},
      {"<x><y></x>", "mismatched tag"},
      {"", "no element found"},
      {"   ", "no element found"},
  };
  for (const auto& c : cases) {
    auto r = parvel::platform::read_xml(c.text);
    ASSERT_FALSE(r.ok()) << c.text.substr(0, 40);
    EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
  }
  auto ok = parvel::platform::read_xml("<a xmlns='urn:x' k='v'><b>t</b><c/></a>");
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(ok->ns, "urn:x");
  EXPECT_EQ(ok->attr("k"), "v");
  ASSERT_NE(ok->child("b"), nullptr);
  EXPECT_EQ(ok->child("b")->text, "t");
}

TEST(XmlTree, NamesSplitIntoNamespaceAndLocalName) {
  auto t = parvel::platform::read_xml(
      "<s:a xmlns:s='urn:s' xmlns='urn:d' s:k='1' k='2'>x<![CDATA[<y>]]>z<b/><s:c>in</s:c></s:a>");
  ASSERT_TRUE(t.ok()) << t.error();
  EXPECT_EQ(t->ns, "urn:s");
  EXPECT_EQ(t->name, "a");
  EXPECT_EQ(t->attr("k"), "2");
  EXPECT_EQ(t->attr("urn:s k"), "1");
  EXPECT_EQ(t->text, "x<y>z");
  ASSERT_EQ(t->children.size(), 2u);
  EXPECT_EQ(t->children[0].ns, "urn:d");
  EXPECT_EQ(t->children[1].ns, "urn:s");
  EXPECT_EQ(t->children[1].text, "in");
}

TEST(XmlTree, DoctypeWithoutSubsetOnlyWhenAllowed) {
  const std::string plist = "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://x/p.dtd\"><plist/>";
  const std::string subset = "<!DOCTYPE plist [<!ELEMENT plist ANY>]><plist/>";
  parvel::platform::XmlLimits allow;
  allow.allow_doctype = true;
  EXPECT_FALSE(parvel::platform::read_xml(plist).ok());
  EXPECT_TRUE(parvel::platform::read_xml(plist, allow).ok());
  auto r = parvel::platform::read_xml(subset, allow);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("document type declarations"), std::string::npos) << r.error();
}

}  // namespace
